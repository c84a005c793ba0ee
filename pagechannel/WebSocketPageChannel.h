#pragma once

#include "ui/PageChannel.h"

#include <QObject>
#include <QSet>

class PageGate;
class QWebChannel;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;

// The pages' channel: a WebSocket server that listens on nothing of its own
// (the host accepts the connections), the gate, and the web channel with the
// published objects. Everything it makes is its child and goes with it, so
// that nothing of the module is left when the module is unloaded.
class WebSocketPageChannel : public QObject, public PageChannel
{
    Q_OBJECT

public:
    explicit WebSocketPageChannel(const Setup& setup);

    void take(QTcpSocket* socket) override;
    int pageCount() const override;
    int socketCount() const override { return m_handshaking.size() + m_webSockets; }
    void setIdleTimeout(int ms) override;

private:
    void onNewConnection();
    void onOriginAuthentication(QWebSocketCorsAuthenticator* authenticator);

    Setup m_setup;
    QWebSocketServer* m_server;
    PageGate* m_gate;
    QWebChannel* m_channel;
    // Taken and still in their handshake.
    QSet<QTcpSocket*> m_handshaking;
    int m_webSockets = 0;
};
