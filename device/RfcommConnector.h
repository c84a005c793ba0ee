#pragma once

#include <QMutex>
#include <QThread>

class BluetoothSocketApi;
class RfcommClient;

// Runs the blocking RFCOMM connect of one attempt on a short-lived thread and
// hands the outcome back to its client with one queued call. The client may
// give up on the attempt at any time (detach); the connector then keeps quiet
// and closes the socket itself once the connect has returned.
class RfcommConnector : public QThread
{
    Q_OBJECT
public:
    RfcommConnector(RfcommClient* client, quint64 attempt, BluetoothSocketApi* api, qintptr socket, quint64 address,
                    quint16 channel);

    // Called by the client under the connector's mutex; returns true when the
    // outcome was already handed back, so the socket stays the client's to close.
    bool detach();

protected:
    void run() override;

private:
    QMutex m_mutex;
    RfcommClient* m_client;
    quint64 m_attempt;
    BluetoothSocketApi* m_api;
    qintptr m_socket;
    quint64 m_address;
    quint16 m_channel;
    bool m_delivered = false;
};
