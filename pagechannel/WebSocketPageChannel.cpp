#include "pagechannel/WebSocketPageChannel.h"

#include "pagechannel/PageGate.h"
#include "pagechannel/Transport.h"
#include "platform/LogExcerpt.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>
#include <QWebChannel>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace {

// The pages' messages are a few hundred bytes; a connection that sends more
// than this in one message is closed rather than buffered.
constexpr qint64 kMaxMessageBytes = 1 << 20;
// The server keeps this deadline only for connections it accepts itself.
constexpr int kHandshakeTimeoutMs = 10000;

} // namespace

WebSocketPageChannel::WebSocketPageChannel(const Setup& setup)
    : m_setup(setup),
      m_server(new QWebSocketServer(QStringLiteral("ZettikCoreSim"), QWebSocketServer::NonSecureMode, this)),
      m_gate(new PageGate(setup.key, this)), m_channel(new QWebChannel(this))
{
    m_gate->setIdleTimeout(setup.idleTimeoutMs);
    for (const auto& object : setup.objects)
        m_channel->registerObject(object.first, object.second);
    connect(m_server, &QWebSocketServer::newConnection, this, &WebSocketPageChannel::onNewConnection);
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this,
            &WebSocketPageChannel::onOriginAuthentication);
}

void WebSocketPageChannel::take(QTcpSocket* socket)
{
    socket->setParent(this);
    m_handshaking.insert(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] {
        m_handshaking.remove(socket);
        m_setup.changed();
    });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, &QAbstractSocket::abort);
    deadline->start(kHandshakeTimeoutMs);
    m_server->handleConnection(socket);
    m_setup.changed();
}

int WebSocketPageChannel::pageCount() const
{
    return m_gate->connectionCount();
}

void WebSocketPageChannel::setIdleTimeout(int ms)
{
    m_gate->setIdleTimeout(ms);
}

// Any web site the user visits could open a WebSocket to this port; only the
// pages that the application opens itself may talk to it.
void WebSocketPageChannel::onOriginAuthentication(QWebSocketCorsAuthenticator* authenticator)
{
    const bool allowed = m_setup.originAllowed(authenticator->origin());
    authenticator->setAllowed(allowed);
    if (!allowed)
        qWarning().noquote() << "UI connection refused from origin" << logExcerpt(authenticator->origin());
}

void WebSocketPageChannel::onNewConnection()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        ++m_webSockets;
        connect(socket, &QObject::destroyed, this, [this] {
            --m_webSockets;
            m_setup.changed();
        });
        // The connection's own socket, the one among those taken with the same
        // peer, is the WebSocket's from here on. The WebSocket never deletes
        // it and cuts every connection it has, so it becomes the WebSocket's
        // child: it goes with it.
        for (QTcpSocket* taken : qAsConst(m_handshaking)) {
            if (taken->peerPort() == socket->peerPort() && taken->peerAddress() == socket->peerAddress()) {
                disconnect(taken, nullptr, this, nullptr);
                m_handshaking.remove(taken);
                qDeleteAll(taken->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly));
                taken->setParent(socket);
                break;
            }
        }
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        if (m_gate->admit(socket))
            m_channel->connectTo(new Transport(socket));
    }
}

extern "C" Q_DECL_EXPORT PageChannel* zettikCreatePageChannel(const PageChannel::Setup& setup)
{
    return new WebSocketPageChannel(setup);
}
