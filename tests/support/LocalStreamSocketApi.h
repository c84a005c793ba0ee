#pragma once

#include "platform/linux/LinuxBluetoothSocketApi.h"

#include <QByteArray>
#include <QMutex>
#include <QSemaphore>
#include <QString>

#include <memory>
#include <vector>

#include <cerrno>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The RFCOMM client's socket layer over a local stream socket, since test
// machines have no Bluetooth: the connect goes to a QLocalServer's socket file
// instead of a radio address, which is recorded. It can also fail on purpose,
// or block until the client shuts the socket down, like a slow radio connect.
class LocalStreamSocketApi : public LinuxBluetoothSocketApi
{
public:
    explicit LocalStreamSocketApi(const QString& serverPath = QString()) : m_path(serverPath.toLocal8Bit()) {}

    qintptr createSocket(int* error) override
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            *error = errno;
        return fd < 0 ? kInvalidSocket : fd;
    }

    int connectSocket(qintptr socket, quint64 address, quint16 channel) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_address = address;
            m_channel = channel;
        }
        if (m_blockConnect) {
            m_connectEntered.release();
            m_shutdownCalled.acquire();
            return ECONNABORTED;
        }
        if (m_failWith != 0)
            return m_failWith;
        sockaddr_un target{};
        target.sun_family = AF_UNIX;
        qstrncpy(target.sun_path, m_path.constData(), sizeof target.sun_path);
        const int fd = static_cast<int>(socket);
        return finishConnect(fd, ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
    }

    void shutdownSocket(qintptr socket) override
    {
        LinuxBluetoothSocketApi::shutdownSocket(socket);
        if (m_blockConnect)
            m_shutdownCalled.release();
    }

    quint64 lastAddress() const
    {
        QMutexLocker lock(&m_mutex);
        return m_address;
    }
    quint16 lastChannel() const
    {
        QMutexLocker lock(&m_mutex);
        return m_channel;
    }

    // Configure before the connect starts.
    int m_failWith = 0;
    bool m_blockConnect = false;
    QSemaphore m_connectEntered;

private:
    QByteArray m_path;
    mutable QMutex m_mutex;
    quint64 m_address = 0;
    quint16 m_channel = 0;
    QSemaphore m_shutdownCalled;
};

// A connector thread may still close its socket through the socket layer a
// moment after its client is gone, so instances live until the process ends.
inline LocalStreamSocketApi* newLocalStreamSocketApi(const QString& serverPath = QString())
{
    static std::vector<std::unique_ptr<LocalStreamSocketApi>> instances;
    instances.push_back(std::make_unique<LocalStreamSocketApi>(serverPath));
    return instances.back().get();
}
