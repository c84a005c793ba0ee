/*
 * Maps the socket interface onto Linux RFCOMM system calls and keeps no state of its own: the
 * caller holds the descriptor from createSocket through connectSocket, receive and send until
 * closeSocket. The socket stays in blocking mode, so connecting waits, while the transfers ask for
 * non-blocking behaviour by flag. Failures travel as errno values, which wouldBlock, isHostDown
 * and errorText interpret.
 */
#include "platform/linux/LinuxBluetoothSocketApi.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kBdAddrBytes = 6;
}

qintptr LinuxBluetoothSocketApi::createSocket(int* error)
{
    const int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0) {
        *error = errno;
        return kInvalidSocket;
    }
    return fd;
}

// Relies on the errno that connect() left, so no other system call may come between the two.
int LinuxBluetoothSocketApi::finishConnect(int fd, int connectResult)
{
    if (connectResult == 0)
        return 0;
    if (errno != EINTR && errno != EINPROGRESS)
        return errno;
    // An interrupted connect carries on in the background: wait for its outcome.
    pollfd pfd{fd, POLLOUT, 0};
    // Errors and hang-ups are reported without being asked for, so a failed attempt ends the wait
    // too.
    while (::poll(&pfd, 1, -1) < 0) {
        if (errno != EINTR)
            return errno;
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    // A ready socket may still have failed to connect; SO_ERROR tells, with 0 for success.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0)
        return errno;
    return soError;
}

int LinuxBluetoothSocketApi::connectSocket(qintptr socket, quint64 address, quint16 channel)
{
    // Address 0x112233445566 ends up as b[0] = 0x66 to b[5] = 0x11.
    sockaddr_rc target{};
    target.rc_family = AF_BLUETOOTH;
    // bdaddr_t holds the least significant byte first.
    for (int i = 0; i < kBdAddrBytes; ++i)
        target.rc_bdaddr.b[i] = static_cast<uint8_t>(address >> (8 * i));
    target.rc_channel = static_cast<uint8_t>(channel);
    const int fd = static_cast<int>(socket);
    return finishConnect(fd, ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
}

qint64 LinuxBluetoothSocketApi::receive(qintptr socket, char* buffer, qint64 size, int* error)
{
    ssize_t n;
    do {
        n = ::recv(static_cast<int>(socket), buffer, static_cast<size_t>(size), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        *error = errno;
    return n;
}

qint64 LinuxBluetoothSocketApi::send(qintptr socket, const char* data, qint64 size, int* error)
{
    ssize_t n;
    do {
        // Without MSG_NOSIGNAL, writing to a closed connection could end the process through
        // SIGPIPE instead of returning EPIPE. The count may be smaller than size.
        n = ::send(static_cast<int>(socket), data, static_cast<size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        *error = errno;
    return n;
}

void LinuxBluetoothSocketApi::shutdownSocket(qintptr socket)
{
    ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void LinuxBluetoothSocketApi::closeSocket(qintptr socket)
{
    ::close(static_cast<int>(socket));
}

bool LinuxBluetoothSocketApi::wouldBlock(int error) const
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool LinuxBluetoothSocketApi::isHostDown(int error) const
{
    return error == EHOSTDOWN;
}

QString LinuxBluetoothSocketApi::errorText(int error) const
{
    return qt_error_string(error);
}

BluetoothSocketApi* platformBluetoothSocketApi()
{
    static LinuxBluetoothSocketApi api;
    return &api;
}
