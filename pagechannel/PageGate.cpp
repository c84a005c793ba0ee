#include "pagechannel/PageGate.h"

#include "ui/PageKey.h"

#include <QDebug>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

// A peer that does not answer the closing handshake is cut off after this.
constexpr int kCloseGraceMs = 2000;

// A timer of the socket's own, not QTimer::singleShot: that one outlives the
// socket, and the module that holds its code may be unloaded by then.
void abortLater(QWebSocket* socket)
{
    auto* grace = new QTimer(socket);
    grace->setSingleShot(true);
    QObject::connect(grace, &QTimer::timeout, socket, &QWebSocket::abort);
    grace->start(kCloseGraceMs);
}

} // namespace

PageGate::PageGate(const QString& key, QObject* parent) : QObject(parent), m_key(key) {}

bool PageGate::admit(QWebSocket* socket)
{
    const QString presented = QUrlQuery(socket->requestUrl()).queryItemValue(PageKey::queryItem(), QUrl::FullyDecoded);
    if (!PageKey::matches(presented, m_key)) {
        refuse(socket, presented.isEmpty() ? "the page's key is missing" : "the page's key is wrong");
        return false;
    }
    if (m_open.size() >= PageChannel::kMaxPages) {
        refuse(socket, "too many pages are connected");
        return false;
    }
    m_open.insert(socket);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { m_open.remove(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { m_open.remove(socket); });
    watchIdle(socket);
    return true;
}

void PageGate::refuse(QWebSocket* socket, const char* reason)
{
    qWarning() << "UI connection refused:" << reason;
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
    abortLater(socket);
}

void PageGate::watchIdle(QWebSocket* socket)
{
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_idleTimeoutMs);
    const auto restart = [idle] { idle->start(); };
    connect(socket, &QWebSocket::textMessageReceived, idle, restart);
    connect(socket, &QWebSocket::binaryMessageReceived, idle, restart);
    connect(idle, &QTimer::timeout, socket, [this, socket] {
        qDebug() << "UI connection closed after" << m_idleTimeoutMs / 1000.0 << "s without a message";
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        abortLater(socket);
    });
    idle->start();
}
