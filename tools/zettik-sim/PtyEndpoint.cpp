/*
 * Wraps the master descriptor of a pseudo-terminal in an unbuffered QIODevice, so that the
 * simulator can use it like a socket. create() has to succeed before any reading or writing. From
 * then on a socket notifier turns arriving bytes into readyRead, and the reader's calls end in
 * readData(). The descriptor does not block: a read without data returns 0, and a write waits in
 * poll() for room.
 */
#include "PtyEndpoint.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int kWriteWaitMs = 2000;
}

PtyEndpoint::PtyEndpoint(QObject* parent) : QIODevice(parent) {}

PtyEndpoint::~PtyEndpoint()
{
    if (m_master >= 0) {
        ::close(m_master);
    }
    if (m_slaveKeepAlive >= 0) {
        ::close(m_slaveKeepAlive);
    }
}

bool PtyEndpoint::create()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The slave can be opened only after grantpt() and unlockpt(), so both come before the open
    // below.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    m_slaveKeepAlive = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    if (m_slaveKeepAlive >= 0) {
        // Binary frames must pass unchanged: no echo, no line editing, no CR/LF mapping.
        termios tio{};
        ::tcgetattr(m_slaveKeepAlive, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slaveKeepAlive, TCSANOW, &tio);
    }
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { emit readyRead(); });
    return open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 PtyEndpoint::bytesAvailable() const
{
    int n = 0;
    // Adds what waits in the kernel to what QIODevice itself holds, such as bytes put back by a
    // peek.
    if (m_master >= 0 && ::ioctl(m_master, FIONREAD, &n) == 0 && n > 0) {
        return n + QIODevice::bytesAvailable();
    }
    return QIODevice::bytesAvailable();
}

qint64 PtyEndpoint::readData(char* data, qint64 maxSize)
{
    const ssize_t n = ::read(m_master, data, size_t(maxSize));
    if (n < 0) {
        // EAGAIN means that no data is waiting, and EIO is what Linux reports while no slave is
        // open. Neither ends the stream.
        return (errno == EAGAIN || errno == EIO) ? 0 : -1;
    }
    return n;
}

qint64 PtyEndpoint::writeData(const char* data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize) {
        const ssize_t n = ::write(m_master, data + done, size_t(maxSize - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A slow reader: wait for room rather than cut a frame in half.
            pollfd p{m_master, POLLOUT, 0};
            if (errno == EAGAIN && ::poll(&p, 1, kWriteWaitMs) > 0) {
                continue;
            }
            // After a timeout or a real error, the bytes already written are reported; -1 is
            // returned only if none went out.
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}
