/*
 * Builds the settings window as a frameless web view, where the button and the shortcut both end
 * in QWidget::close. With WA_DeleteOnClose that also deletes the object, so it has to be created
 * with new and held through a guarded pointer.
 */
#include "front/FrontWindow.h"

#include "front/MyWebPage.h"

#include <QFont>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

namespace {

constexpr float kCloseButtonSize = 15.0f;
constexpr float kCloseButtonPointSize = 10.0f;
constexpr float kCloseButtonMargin = 5.0f;

const char kWindowTitle[] = "Zettik Settings";
const char kCloseButtonStyle[] = "color:#009ee2;background-color:transparent;border-radius:0px";

} // namespace

FrontWindow::FrontWindow(const QUrl& url, float zoom, const QRect& geometry, QWidget* parent) : QWebEngineView(parent)
{
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setPage(new MyWebPage(this));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(geometry.size());
    move(geometry.topLeft());

    load(url);
    setZoomFactor(zoom);

    auto* close = new QPushButton(QStringLiteral("x"), this);
    close->setFlat(true);
    // The page's zoom does not reach child widgets, so their sizes are scaled by hand; at 1.5 the
    // button gets 22 pixels, the half being dropped.
    const int buttonSize = int(kCloseButtonSize * zoom);
    close->setFixedSize(buttonSize, buttonSize);
    close->setFont(QFont(QStringLiteral("Open Sans"), int(kCloseButtonPointSize * zoom)));
    close->setStyleSheet(QString::fromLatin1(kCloseButtonStyle));
    const int margin = int(kCloseButtonMargin * zoom);
    // width() is final since setFixedSize: 800 pixels at zoom 1 give x = 780.
    close->move(width() - buttonSize - margin, margin);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("CTRL+W")), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
}
