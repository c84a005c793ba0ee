/*
 * Hands out appended bytes in order through the QIODevice read calls, moving a read position
 * forward while consumed bytes stay in the buffer.
 */
#pragma once

#include <QIODevice>

#include <cstring>

// A sequential device the test fills piece by piece, standing in for the link.
class FeedDevice : public QIODevice
{
public:
    // Unbuffered, so QIODevice does not read ahead and unread() counts just what the reader has
    // not taken.
    FeedDevice() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    void feed(const QByteArray& bytes) { m_data.append(bytes); }
    qint64 unread() const { return m_data.size() - m_pos; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return unread() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // With nothing left this returns 0, which on a sequential device means no data yet rather
        // than an error.
        const qint64 n = qMin(maxSize, unread());
        std::memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};
