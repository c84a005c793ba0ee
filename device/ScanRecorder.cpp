/*
 * Stores scanner messages in a file and plays them back through a MessageReceiver. open writes the
 * prefix, and append then adds a 4-byte time, the raw header and the payload. Records carry no
 * length of their own: replay relies on the receiver to stop where a message ends. readPrefix has
 * to run before replay, which expects to stand at a time stamp.
 */
#include "device/ScanRecorder.h"

#include "device/MessageReceiver.h"

#include <QDateTime>
#include <QDir>
#include <QtEndian>

namespace {
const char kMagic[] = "MRV.ZKSCAN.01";
const QString kFileNamePattern = QStringLiteral("%1.zkscan");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd_hh-mm-ss");
} // namespace

QByteArray ScanRecorder::magic()
{
    return QByteArray(kMagic, kMagicSize);
}

QString ScanRecorder::fileNameFor(const QString& dir)
{
    const QString name = kFileNamePattern.arg(QDateTime::currentDateTime().toString(kTimeFormat));
    return QDir(dir).absoluteFilePath(name);
}

bool ScanRecorder::open(const QString& path)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    m_file.write(QByteArray(kMagic, kPrefixSize)); // the magic's terminator is part of the prefix
    return true;
}

void ScanRecorder::close()
{
    if (m_file.isOpen()) {
        m_file.close();
    }
}

QByteArray ScanRecorder::record(quint32 timeMs, const QByteArray& header, const QByteArray& payload)
{
    // Builds in memory the same bytes that append writes to the file; a time of 258 is stored as
    // 00 00 01 02.
    QByteArray r(kTimeSize, Qt::Uninitialized);
    qToBigEndian(timeMs, r.data());
    return r + header + payload;
}

void ScanRecorder::append(quint32 timeMs, const QByteArray& header, const QByteArray& payload)
{
    if (m_file.isOpen()) {
        char time[kTimeSize];
        qToBigEndian(timeMs, time);
        m_file.write(time, kTimeSize);
        m_file.write(header);
        m_file.write(payload);
    }
}

bool ScanRecorder::readPrefix(QIODevice& file)
{
    if (file.read(kMagicSize) != magic()) {
        return false;
    }
    // Skips the terminator without checking its value.
    file.read(kPrefixSize - kMagicSize);
    return true;
}

bool ScanRecorder::replay(QIODevice& file, MessageReceiver& receiver, const std::function<void(quint32)>& onTime)
{
    while (!file.atEnd()) {
        const QByteArray stamp = file.read(kTimeSize);
        // A time stamp cut short, or one with nothing after it, means that the file ends inside a
        // record.
        if (stamp.size() < kTimeSize || file.atEnd())
            return false;
        if (onTime)
            onTime(qFromBigEndian<quint32>(stamp.constData()));
        // Stopping after one message keeps the receiver from taking the next time stamp for a
        // header.
        receiver.parse(&file, true);
        // A receiver that gave up on the stream has closed the file and said why.
        if (file.isOpen() && !receiver.isIdle())
            return false;
    }
    return true;
}
