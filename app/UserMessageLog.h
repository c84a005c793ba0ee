#pragma once

#include <QObject>
#include <QString>

// Writes the messages meant for the user (AppCore's sigShowMessage) to the
// log at their level (a UserMessage; other numbers are dropped).
// A link that fails every second repeats its message every second: a message
// is written only when it differs from the one before.
class UserMessageLog : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    void onShowMessage(int msgType, const QString& title, const QString& msg);

private:
    int m_lastType = -1;
    QString m_lastTitle;
    QString m_lastMsg;
};
