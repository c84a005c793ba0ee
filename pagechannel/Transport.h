#pragma once

#include <QWebChannelAbstractTransport>

class QWebSocket;

// Carries the web-channel messages of one page over its WebSocket: one JSON
// object per text frame. It is the socket's child and goes away with it.
class Transport : public QWebChannelAbstractTransport
{
    Q_OBJECT

public:
    explicit Transport(QWebSocket* socket);

    void sendMessage(const QJsonObject& message) override;

public slots:
    void onMessageReceived(const QString& messageData);

private:
    QWebSocket* m_socket;
};
