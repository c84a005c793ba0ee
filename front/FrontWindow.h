#pragma once

#include <QRect>
#include <QUrl>
#include <QWebEngineView>

// The web front-end's window: one page, frameless, at the size and zoom the
// host worked out for the screen, with a close button of its own and Ctrl+W.
// It deletes itself when closed.
class FrontWindow : public QWebEngineView
{
    Q_OBJECT

public:
    FrontWindow(const QUrl& url, float zoom, const QRect& geometry, QWidget* parent = nullptr);
};
