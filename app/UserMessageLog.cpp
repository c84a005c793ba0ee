#include "app/UserMessageLog.h"

#include <QDebug>

void UserMessageLog::onShowMessage(int msgType, const QString& title, const QString& msg)
{
    if (msgType == m_lastType && title == m_lastTitle && msg == m_lastMsg)
        return;
    m_lastType = msgType;
    m_lastTitle = title;
    m_lastMsg = msg;
    const QString line = title + QStringLiteral(": ") + msg;
    switch (msgType) {
    case 0:
        qDebug().noquote() << line;
        break;
    case 1:
        qWarning().noquote() << line;
        break;
    case 2:
        qCritical().noquote() << line;
        break;
    default:
        break;
    }
}
