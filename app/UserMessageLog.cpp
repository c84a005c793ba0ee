#include "app/UserMessageLog.h"

#include <QDebug>

namespace {
constexpr int kErrorMessage = 2;
} // namespace

void UserMessageLog::onShowMessage(int msgType, const QString& title, const QString& msg)
{
    if (msgType == m_lastType && title == m_lastTitle && msg == m_lastMsg)
        return;
    m_lastType = msgType;
    m_lastTitle = title;
    m_lastMsg = msg;
    if (msgType == kErrorMessage)
        qCritical().noquote() << title + QStringLiteral(":") << msg;
    else
        qDebug().noquote() << title + QStringLiteral(":") << msg;
}
