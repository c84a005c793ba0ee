/*
 * Runs one blocking connect away from the client's thread and settles who owns the socket
 * afterwards. run and detach meet under m_mutex: if the connect returns first, the outcome is
 * queued to the client, and if detach comes first, the socket is closed here.
 */
#include "device/RfcommConnector.h"

#include "device/RfcommClient.h"
#include "platform/BluetoothSocketApi.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>

RfcommConnector::RfcommConnector(RfcommClient* client, quint64 attempt, BluetoothSocketApi* api, qintptr socket,
                                 quint64 address, quint16 channel)
    : m_client(client), m_attempt(attempt), m_api(api), m_socket(socket), m_address(address), m_channel(channel)
{
}

bool RfcommConnector::detach()
{
    QMutexLocker lock(&m_mutex);
    m_client = nullptr;
    return m_delivered;
}

void RfcommConnector::run()
{
    const int error = m_api->connectSocket(m_socket, m_address, m_channel);

    // Locked only once the connect has returned, so detach never waits for the blocking call.
    QMutexLocker lock(&m_mutex);
    if (m_client) {
        m_delivered = true;
        RfcommClient* client = m_client;
        // The context object drops the call if the client is gone before it runs.
        QMetaObject::invokeMethod(
            client, [client, attempt = m_attempt, error]() { client->onConnectorFinished(attempt, error); },
            Qt::QueuedConnection);
        return;
    }
    qDebug() << "WSAConnect terminated" << error << this;
    m_api->closeSocket(m_socket);
}
