#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

class MessageReceiver;
class QIODevice;

// Writes and reads ".zkscan" files: the magic with its terminator, then one record
// per received message (clock reading, raw header, payload), all big-endian.
class ScanRecorder
{
public:
    static constexpr int kMagicSize = 13;
    static constexpr int kPrefixSize = kMagicSize + 1;
    static constexpr int kTimeSize = 4;

    static QByteArray magic();
    // The file name of a scan started at the current local time, inside dir.
    static QString fileNameFor(const QString& dir);

    // Truncates or creates path and writes the prefix; false with errorString() set.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_file.errorString(); }
    QString fileName() const { return m_file.fileName(); }

    void append(quint32 timeMs, const QByteArray& header, const QByteArray& payload);

    static QByteArray record(quint32 timeMs, const QByteArray& header, const QByteArray& payload);

    // Reads the prefix of an open file; false when it does not start with the magic.
    static bool readPrefix(QIODevice& file);
    // Feeds the records after the prefix to receiver, one message each; onTime gets
    // a record's clock reading before its message is parsed. False when the file
    // ends inside a record (that record's message is not dispatched).
    static bool replay(QIODevice& file, MessageReceiver& receiver, const std::function<void(quint32)>& onTime = {});

private:
    QFile m_file;
};
