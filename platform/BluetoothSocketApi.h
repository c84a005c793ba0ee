#pragma once

#include <QString>
#include <QtGlobal>

// The operating system's RFCOMM stream sockets, reduced to what the Bluetooth
// client needs. Handles are plain socket descriptors so that the client can
// watch them with socket notifiers. Calls are thread-safe: the blocking connect
// runs on a thread of its own while the owner may shut the socket down.
class BluetoothSocketApi
{
public:
    static constexpr qintptr kInvalidSocket = -1;

    virtual ~BluetoothSocketApi() = default;

    // A new stream socket, or kInvalidSocket with *error set to the system's error number.
    virtual qintptr createSocket(int* error) = 0;
    // Blocks until connected (0) or failed (the system's error number). Returns
    // early with an error once shutdownSocket() has been called on the socket.
    virtual int connectSocket(qintptr socket, quint64 address, quint16 channel) = 0;
    // Never block. Return the byte count, 0 when the peer has closed (receive),
    // or -1 with *error set; wouldBlock() tells a full or empty socket.
    virtual qint64 receive(qintptr socket, char* buffer, qint64 size, int* error) = 0;
    virtual qint64 send(qintptr socket, const char* data, qint64 size, int* error) = 0;
    // Wakes a blocked connect without releasing the descriptor.
    virtual void shutdownSocket(qintptr socket) = 0;
    virtual void closeSocket(qintptr socket) = 0;

    virtual bool wouldBlock(int error) const = 0;
    // The peer radio is not reachable (scanner switched off): not worth an error.
    virtual bool isHostDown(int error) const = 0;
    virtual QString errorText(int error) const = 0;
};

// The implementation for the platform this build runs on; lives for the whole process.
BluetoothSocketApi* platformBluetoothSocketApi();
