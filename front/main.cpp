// The web front-end's window as a process of its own: the application starts
// it for one page and ends it, or the user closes the window. The page's URL
// arrives on standard input; the log goes to standard output, one message a
// line with its level first, where the application takes it into its log.
#include "front/FrontWindow.h"
#include "platform/ShutdownRequests.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QPointer>

#include <cstdio>

#include <unistd.h>

namespace {

// A URL with its query is a few hundred bytes.
constexpr qint64 kMaxUrlBytes = 64 * 1024;

void writeLogLine(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    char level = 'D';
    if (type == QtWarningMsg)
        level = 'W';
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        level = 'C';
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    std::fprintf(stdout, "%c %s\n", level, line.toUtf8().constData());
    std::fflush(stdout);
}

// "x,y,width,height"; an empty rectangle when the text is not one.
QRect parseGeometry(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return QRect();
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return QRect();
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(writeLogLine);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
    // The engine shares its GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("zettik-front"));

    QCommandLineParser parser;
    const QCommandLineOption zoomOption(QStringLiteral("zoom"), QStringLiteral("Zoom factor of the page."),
                                        QStringLiteral("factor"), QStringLiteral("1"));
    const QCommandLineOption geometryOption(QStringLiteral("rect"), QStringLiteral("Window as x,y,width,height."),
                                            QStringLiteral("rect"));
    parser.addOption(zoomOption);
    parser.addOption(geometryOption);
    parser.addHelpOption();
    parser.process(app);

    bool zoomOk = false;
    const float zoom = parser.value(zoomOption).toFloat(&zoomOk);
    const QRect geometry = parseGeometry(parser.value(geometryOption));
    QFile input;
    if (!zoomOk || zoom <= 0.0f || geometry.isEmpty() || !input.open(STDIN_FILENO, QIODevice::ReadOnly)) {
        qCritical() << "zettik-front: usage: zettik-front --zoom FACTOR --rect X,Y,W,H < URL";
        return 2;
    }
    const QUrl url = QUrl::fromEncoded(input.readLine(kMaxUrlBytes).trimmed(), QUrl::StrictMode);
    if (!url.isValid()) {
        qCritical() << "zettik-front: no valid page address on standard input";
        return 2;
    }

    watchShutdownRequests(&app, [] { QCoreApplication::quit(); });
    // Closing deletes the window; one still open at a termination request
    // goes before the engine's profile does.
    QPointer<FrontWindow> window = new FrontWindow(url, zoom, geometry);
    window->show();
    const int result = app.exec();
    delete window;
    return result;
}
