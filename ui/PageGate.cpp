/*
 * Draws the key once, then decides on each WebSocket in admit(): the key is compared first, then
 * the number of open connections is checked. An admitted socket is entered in m_open and gets an
 * idle timer; a refused one is never entered, so it takes up no place while it is being closed.
 * Refusal and idle timeout both ask for a closing handshake and abort the socket if that takes too
 * long.
 */
#include "ui/PageGate.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <array>

namespace {

constexpr int kKeyWords = 4; // 128 bits
// A peer that does not answer the closing handshake is cut off after this.
constexpr int kCloseGraceMs = 2000;
const char kQueryItem[] = "token";

QString drawKey()
{
    std::array<quint32, kKeyWords> words;
    QRandomGenerator::system()->fillRange(words.data(), int(words.size()));
    QString key;
    // Each word is padded to 8 digits, so 0x2a becomes 0000002a and the key always has 32.
    for (const quint32 word : words)
        key += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return key;
}

// Takes as long for a key that differs in its first character as for one that
// differs in its last, so that the time of a refusal tells nothing of the key.
bool sameKey(const QByteArray& presented, const QByteArray& expected)
{
    if (presented.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(presented.at(i) ^ expected.at(i));
    return difference == 0;
}

} // namespace

PageGate::PageGate(QObject* parent) : QObject(parent), m_key(drawKey()) {}

QString PageGate::queryItem()
{
    return QString::fromLatin1(kQueryItem);
}

QString PageGate::withoutKey(const QString& url)
{
    // The value ends at the next & or #, so what follows it stays readable in the log.
    static const QRegularExpression item(QStringLiteral("([?&]%1=)[^&#]*").arg(kQueryItem));
    return QString(url).replace(item, QStringLiteral("\\1…"));
}

bool PageGate::admit(QWebSocket* socket)
{
    const QString presented = QUrlQuery(socket->requestUrl()).queryItemValue(queryItem(), QUrl::FullyDecoded);
    if (!sameKey(presented.toUtf8(), m_key.toUtf8())) {
        refuse(socket, presented.isEmpty() ? "the page's key is missing" : "the page's key is wrong");
        return false;
    }
    if (m_open.size() >= kMaxConnections) {
        refuse(socket, "too many pages are connected");
        return false;
    }
    m_open.insert(socket);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { m_open.remove(socket); });
    // A socket may be deleted without having reported a disconnect, and its pointer must not stay
    // in the count. Removing it twice does no harm.
    connect(socket, &QObject::destroyed, this, [this, socket] { m_open.remove(socket); });
    watchIdle(socket);
    return true;
}

void PageGate::refuse(QWebSocket* socket, const char* reason)
{
    qWarning() << "UI connection refused:" << reason;
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
    // With the socket as context, the call is dropped if the socket is deleted earlier.
    QTimer::singleShot(kCloseGraceMs, socket, &QWebSocket::abort);
}

void PageGate::watchIdle(QWebSocket* socket)
{
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    // Fixed when the socket is admitted: a later setIdleTimeout changes the interval only for
    // sockets admitted after it.
    idle->setInterval(m_idleTimeoutMs);
    const auto restart = [idle] { idle->start(); };
    connect(socket, &QWebSocket::textMessageReceived, idle, restart);
    connect(socket, &QWebSocket::binaryMessageReceived, idle, restart);
    connect(idle, &QTimer::timeout, socket, [this, socket] {
        qDebug() << "UI connection closed after" << m_idleTimeoutMs / 1000.0 << "s without a message";
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        QTimer::singleShot(kCloseGraceMs, socket, &QWebSocket::abort);
    });
    idle->start();
}
