// The application's own windows on the Wayland test's compositor: "menu"
// opens the tray menu as a click on a tray icon at the top right would,
// "preview" shows the live preview with one frame. Says "shown" on its
// standard output, "closed" when the menu closes by itself, and quits when
// its standard input closes.
#include "app/Configuration.h"
#include "imaging/ByteImage.h"
#include "ui/PreviewDlg.h"
#include "ui/TrayMenu2.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kFrameWidth = 400;
constexpr int kFrameHeight = 250;
// Where a tray icon at the top right of a 1280-pixel screen is clicked.
const QPoint kTrayClick(1270, 5);

void sayShown()
{
    std::printf("shown\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString what = QString::fromLocal8Bit(argv[1]);
    bool inputClosed = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, &inputClosed, &input] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            inputClosed = true;
            input.setEnabled(false);
            app.quit();
        }
    });
    QTimer::singleShot(0, &app, sayShown);
    if (what == "menu") {
        QTemporaryDir install;
        Configuration configuration(nullptr, install.path());
        TrayMenu2 menu(&configuration);
        // Runs its own loop, which the quit ends too.
        menu.popupAt(kTrayClick);
        if (inputClosed)
            return 0;
        std::printf("closed\n");
        std::fflush(stdout);
        return app.exec();
    }
    PreviewDlg preview;
    preview.onImage(ByteImage(kFrameWidth, kFrameHeight, QByteArray(kFrameWidth * kFrameHeight, '\x80')));
    return app.exec();
}
