#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QWebSocket;

// Decides which WebSocket connections reach the web channel. A page proves
// that this application opened it by the key in its URL, drawn afresh at
// every start: the Origin that a browser sends for local pages ("null") is
// sent by a sandboxed frame on any web site too, and a program of another
// local user sends whatever Origin it likes. The connections are bounded in
// number and in idle time, so that neither a flood nor forgotten pages use
// up the process's file descriptors.
class PageGate : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxConnections = 32;
    // The pages' bridge script sends a sign of life every minute.
    static constexpr int kIdleTimeoutMs = 5 * 60 * 1000;

    explicit PageGate(QObject* parent = nullptr);

    // The query item of a page URL that carries the key.
    static QString queryItem();
    QString key() const { return m_key; }
    // The URL as the log may show it: the key's value replaced.
    static QString withoutKey(const QString& url);

    // True when the socket may use the channel; otherwise the socket is being
    // closed and the reason is logged.
    bool admit(QWebSocket* socket);
    int connectionCount() const { return m_open.size(); }
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }

private:
    void refuse(QWebSocket* socket, const char* reason);
    void watchIdle(QWebSocket* socket);

    QString m_key;
    QSet<QWebSocket*> m_open;
    int m_idleTimeoutMs = kIdleTimeoutMs;
};
