#pragma once

#include "ui/PageChannel.h"

#include <QObject>
#include <QSet>
#include <QString>

class QWebSocket;

// Decides which WebSocket connections reach the web channel: those whose
// request URL carries the application's page key. The connections are bounded
// in number and in idle time, so that neither a flood nor forgotten pages use
// up the process's file descriptors.
class PageGate : public QObject
{
    Q_OBJECT

public:
    explicit PageGate(const QString& key, QObject* parent = nullptr);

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
    int m_idleTimeoutMs = PageChannel::kIdleTimeoutMs;
};
