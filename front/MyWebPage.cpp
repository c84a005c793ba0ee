/*
 * Passes what a page's scripts write to the console on to Qt's log at the matching level, with
 * message and source both put through logExcerpt.
 */
#include "front/MyWebPage.h"

#include "platform/LogExcerpt.h"
#include "ui/PageKey.h"

#include <QDebug>

void MyWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                         const QString& sourceID)
{
    // The source of an inline script is the page's URL with its key.
    const QString source = logExcerpt(PageKey::withoutKey(sourceID));
    switch (level) {
    case InfoMessageLevel:
        // Without noquote, Qt would put the strings in quotes and escape special characters in
        // them.
        qDebug().noquote() << "JS:" << logExcerpt(message) << "[" << lineNumber << source << "]";
        break;
    case WarningMessageLevel:
        qWarning().noquote() << "JS:" << logExcerpt(message) << "[" << lineNumber << source << "]";
        break;
    case ErrorMessageLevel:
        qCritical().noquote() << "JS:" << logExcerpt(message) << "[" << lineNumber << source << "]";
        break;
    }
}
