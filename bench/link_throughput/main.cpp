// Throughput of the device link over loopback TCP, plain and in TLS-PSK: a local
// peer plays the scanner and sends a block; the link receives it as
// ZettikDevice would. Both ends run in this one thread, so the TLS figure
// includes encrypting as well as decrypting.

#include "device/LinkType.h"
#include "device/TlsOnBt.h"
#include "device/ZettikLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {
constexpr qint64 kDefaultBytes = 16 * 1024 * 1024;
constexpr int kTickMs = 10;
constexpr int kGiveUpMs = 120000;
const QByteArray kKey = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

// Seconds to move `bytes` from a local peer through a TCP link; negative on failure.
double measure(qint64 bytes, bool tls)
{
    QByteArray block(static_cast<int>(bytes), Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 31);

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return -1;
    QElapsedTimer clock;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        if (!tls) {
            clock.start();
            socket->write(block);
            return;
        }
        auto* channel = new TlsOnBt(0, socket);
        channel->setPsk(kKey);
        QObject::connect(channel, &TlsOnBt::sigConnected, [&, channel](bool ok) {
            if (ok) {
                clock.start();
                channel->write(block);
            }
        });
        channel->start(socket);
    });

    ZettikLink link;
    link.setTickInterval(kTickMs);
    link.useLinkType(LinkType::Tcp);
    link.useTls(tls);
    link.setPsk(kKey);
    link.setTcpAddress("127.0.0.1", server.serverPort());

    QEventLoop loop;
    qint64 received = 0;
    double seconds = -1;
    QObject::connect(&link, &ZettikLink::sigDataAvailable, [&] {
        received += link.readAll().size();
        if (received >= bytes) {
            seconds = clock.nsecsElapsed() / 1e9;
            loop.quit();
        }
    });
    QObject::connect(&link, &ZettikLink::sigError,
                     [&] { std::fprintf(stderr, "link error: %s\n", qPrintable(link.errorString())); });
    QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
    link.setListening(true);
    loop.exec();
    return seconds;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 bytes = args.size() > 1 ? args.at(1).toLongLong() * 1024 * 1024 : kDefaultBytes;
    if (bytes <= 0 || bytes > 1024LL * 1024 * 1024) {
        std::fprintf(stderr, "usage: bench_link_throughput [megabytes, 1..1024]\n");
        return 2;
    }
    const double mb = bytes / (1024.0 * 1024.0);
    const double plain = measure(bytes, false);
    const double tls = measure(bytes, true);
    if (plain <= 0 || tls <= 0) {
        std::fprintf(stderr, "transfer did not complete\n");
        return 1;
    }
    std::printf("transfer: %.0f MB over loopback TCP through ZettikLink\n", mb);
    std::printf("plain: %.1f MB/s (%.3f s)\n", mb / plain, plain);
    std::printf("TLS:   %.1f MB/s (%.3f s)\n", mb / tls, tls);
    std::printf("ratio TLS/plain: %.2f\n", plain / tls);
    return 0;
}
