#pragma once

#include "platform/BluetoothSocketApi.h"

// BlueZ RFCOMM sockets. The descriptor calls are ordinary stream-socket calls,
// so a subclass that only replaces createSocket/connectSocket can run the
// client over any local stream socket.
class LinuxBluetoothSocketApi : public BluetoothSocketApi
{
public:
    qintptr createSocket(int* error) override;
    int connectSocket(qintptr socket, quint64 address, quint16 channel) override;
    qint64 receive(qintptr socket, char* buffer, qint64 size, int* error) override;
    qint64 send(qintptr socket, const char* data, qint64 size, int* error) override;
    void shutdownSocket(qintptr socket) override;
    void closeSocket(qintptr socket) override;
    bool wouldBlock(int error) const override;
    bool isHostDown(int error) const override;
    QString errorText(int error) const override;

protected:
    // Completes a connect() that may have been interrupted by a signal.
    static int finishConnect(int fd, int connectResult);
};
