// A text field for the typing tests and benchmarks, on a Wayland compositor
// or an X server: it writes its
// whole text to the file named by its argument after every change, prints
// "focused" once it has the keyboard focus, and empties itself when a line
// "clear" arrives on its standard input. A line "clipboard <text>" makes the
// text its clipboard's (a program of the desktop that a paste takes from).
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

void save(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString path = QFile::decodeName(argv[1]);
    QPlainTextEdit edit;
    edit.setTabChangesFocus(false);
    QObject::connect(&edit, &QPlainTextEdit::textChanged, [&] { save(path, edit.toPlainText()); });
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, [](QWindow* window) {
        if (window) {
            std::printf("focused\n");
            std::fflush(stdout);
        }
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[4096] = {};
        const ssize_t got = read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            app.quit();
            return;
        }
        const QByteArray command(line, int(got));
        if (command.startsWith("clipboard ")) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(command.mid(10).chopped(1)));
            std::printf("clipboard set\n");
            std::fflush(stdout);
        } else if (command.startsWith("clear")) {
            edit.clear();
            save(path, {});
            std::printf("cleared\n");
            std::fflush(stdout);
        }
    });
    save(path, {});
    edit.resize(800, 400);
    edit.show();
    // Without a window manager (a bare X server) nobody else hands out the
    // focus; a Wayland compositor does it itself.
    if (QGuiApplication::platformName() != "wayland")
        edit.activateWindow();
    return app.exec();
}
