/*
 * Sends the pages' JavaScript console output to the application's log with the line and source of
 * each message, mapping info to debug, warning to warning and error to critical.
 */
#include "ui/MyWebPage.h"

#include <QDebug>

void MyWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                         const QString& sourceID)
{
    switch (level) {
    case InfoMessageLevel:
        qDebug() << "JS:" << message << "[" << lineNumber << sourceID << "]";
        break;
    case WarningMessageLevel:
        qWarning() << "JS:" << message << "[" << lineNumber << sourceID << "]";
        break;
    case ErrorMessageLevel:
        qCritical() << "JS:" << message << "[" << lineNumber << sourceID << "]";
        break;
    }
}
