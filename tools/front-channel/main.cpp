// Copies Qt's own qwebchannel.js out of the web-channel library's resources,
// so that the front-end uses the client that matches the installed server.
#include <QCoreApplication>
#include <QFile>
#include <QWebChannel>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: zettik-front-channel <destination file>\n");
        return 2;
    }
    // Makes sure the library, and with it its resources, is loaded.
    QWebChannel channel;
    QFile source(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QFile destination(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly) || !destination.open(QIODevice::WriteOnly)) {
        fprintf(stderr, "zettik-front-channel: cannot copy qwebchannel.js\n");
        return 1;
    }
    const QByteArray script = source.readAll();
    return destination.write(script) == script.size() ? 0 : 1;
}
