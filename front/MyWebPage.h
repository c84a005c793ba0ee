#pragma once

#include <QWebEnginePage>

// The front-end's page: what its scripts write to the console goes into the
// application's log, where a fault in a page can be found afterwards; a page
// is not trusted to keep its messages short.
class MyWebPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
};
