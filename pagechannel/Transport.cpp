#include "pagechannel/Transport.h"

#include "platform/LogExcerpt.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

Transport::Transport(QWebSocket* socket) : QWebChannelAbstractTransport(socket), m_socket(socket)
{
    connect(socket, &QWebSocket::textMessageReceived, this, &Transport::onMessageReceived);
}

void Transport::sendMessage(const QJsonObject& message)
{
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    m_socket->sendTextMessage(QString::fromUtf8(json));
}

// A page is not trusted to send well-formed frames; a bad one is dropped and
// the connection stays usable for the next. The log shows only its start: a
// frame may be a megabyte.
void Transport::onMessageReceived(const QString& messageData)
{
    QJsonParseError error;
    const QJsonDocument message = QJsonDocument::fromJson(messageData.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "Failed to parse text message as JSON object:" << logExcerpt(messageData);
        qWarning() << "Error is:" << error.errorString();
        return;
    }
    if (!message.isObject()) {
        qWarning().noquote() << "Received JSON message that is not an object: " << logExcerpt(messageData);
        return;
    }
    emit messageReceived(message.object(), this);
}
