// The anchor the application's tray presence is weighed against: a plain
// widgets program with a notification-area icon and a two-row menu, nothing
// else. Built twice, once also linked to the browser engine, to show what
// loading that engine alone costs.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#ifdef BARE_TRAY_WITH_WEB_ENGINE
#include <QWebEngineView>
#endif

namespace {
constexpr int kIconSize = 32;
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
#ifdef BARE_TRAY_WITH_WEB_ENGINE
    // One reference keeps the engine's libraries loaded at start, as in a
    // program that can show pages in its own process; no page is made.
    if (!QWebEngineView::staticMetaObject.className())
        return 1;
#endif
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(QColor(0x00, 0x9e, 0xe2));
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setContextMenu(&menu);
    tray.show();
    return app.exec();
}
