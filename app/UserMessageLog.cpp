/*
 * Turns a message that differs from the last one into a single "title: message" log line, whose
 * severity follows the message number.
 */
#include "app/UserMessageLog.h"

#include "app/UserMessage.h"

#include <QDebug>

void UserMessageLog::onShowMessage(int msgType, const QString& title, const QString& msg)
{
    if (msgType == m_lastType && title == m_lastTitle && msg == m_lastMsg)
        return;
    // Stored before the level is looked at, so even a dropped message makes a repeat of the
    // earlier one count as new.
    m_lastType = msgType;
    m_lastTitle = title;
    m_lastMsg = msg;
    const QString line = title + QStringLiteral(": ") + msg;
    switch (UserMessage(msgType)) {
    case UserMessage::Information:
        qDebug().noquote() << line;
        break;
    case UserMessage::Warning:
        qWarning().noquote() << line;
        break;
    case UserMessage::Error:
        qCritical().noquote() << line;
        break;
    }
}
