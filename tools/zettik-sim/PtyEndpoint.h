#pragma once

#include <QIODevice>
#include <QString>

class QSocketNotifier;

// The master side of a pseudo-terminal in raw mode, so that a program can open
// the slave path as if it were the scanner's USB serial port.
class PtyEndpoint : public QIODevice
{
    Q_OBJECT

public:
    explicit PtyEndpoint(QObject* parent = nullptr);
    ~PtyEndpoint() override;

    // Creates the terminal; false with errorString() set.
    bool create();
    QString slavePath() const { return m_slavePath; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    int m_master = -1;
    // Held open so that the master does not see a hang-up between two clients.
    int m_slaveKeepAlive = -1;
    QString m_slavePath;
    QSocketNotifier* m_notifier = nullptr;
};
