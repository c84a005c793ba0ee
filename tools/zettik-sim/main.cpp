// zettik-sim: plays the scanner for the desktop application and its tests.
// Listens on TCP (optionally TLS-PSK) and can serve a pseudo-terminal as the
// USB serial port; answers management requests and sends scans on command.
#include "PtyEndpoint.h"
#include "ScanScript.h"
#include "SimDevice.h"
#include "SimSettings.h"

#include "device/TlsKey.h"
#include "device/TlsOnBt.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int kScanOnceDelayMs = 1500;
constexpr int kDefaultFrameMs = 25;

struct Options
{
    SimSettings settings;
    quint16 port = 0;
    bool pty = false;
    bool tls = false;
    QByteArray psk;
    QString scanFile;
    bool scanOnce = false;
    int frameMs = kDefaultFrameMs;
};

// Fills the options from the command line. An unknown option or --help does not return from here,
// because process() ends the program itself. Since options that are not given still yield their
// default text, the values in the SimSettings structure are overwritten for nearly all fields.
bool parseOptions(const QCoreApplication& app, Options& o, QString& error)
{
    QCommandLineParser p;
    p.setApplicationDescription("Zettik scanner simulator.\nCommands on standard input: \"scan [FILE]\" sends a scan "
                                "(of FILE, or of --scan's file), \"drop\" cuts the TCP host's connection, "
                                "\"quit\".");
    p.addHelpOption();
    const QList<QCommandLineOption> opts = {
        {"port", "TCP port to listen on (0: any free port).", "n", "0"},
        {"pty", "Also serve a pseudo-terminal as the USB serial port."},
        {"tls", "Wrap TCP connections in TLS-PSK (server endpoint)."},
        {"psk", "Pre-shared key for TLS in hexadecimal digits, as in the key file (default: the installation's key).",
         "hex"},
        {"scan", "Picture (.png/.jpg) or recording (.zkscan) sent by a scan.", "file"},
        {"scan-once", "Send one scan shortly after the first host connects."},
        {"frame-ms", "Pause between the frames of a picture scan.", "ms", QString::number(kDefaultFrameMs)},
        {"fw", "Firmware version major.minor.build.", "version", "1.4.300"},
        {"battery", "Battery level in percent.", "n", "87"},
        {"name", "Device name.", "text", "ZettikSim"},
        {"bt-address", "Bluetooth address, 12 hex digits.", "hex", "001122AABBCC"},
        {"bt-port", "RFCOMM channel.", "n", "1"},
        {"tcp-port", "TCP port the device reports.", "n", "9000"},
        {"interface", "Selected interface: 0 USB, 1 Bluetooth, 2 WiFi.", "n", "2"},
        {"wifi-ssid", "SSID of the WiFi status.", "text", "Office"},
        {"wifi-connected", "WiFi status: 1 connected, 0 not.", "n", "1"},
        {"access-points", "Comma-separated access point list.", "list", "Office,Guest,Lab"},
        {"select-status", "Status replied to an interface change (0 accepted).", "n", "0"},
        {"static-ip", "Static address and mask as a.b.c.d/e.f.g.h.", "ip"},
    };
    p.addOptions(opts);
    p.process(app);
    bool ok = true;
    // Base 0 lets the prefix decide: 0x10 is 16 and 010 is 8. A failure is only noted in ok, so
    // parsing runs on and one message at the end covers all the numbers.
    auto number = [&](const char* name) {
        bool good = false;
        const qulonglong v = p.value(name).toULongLong(&good, 0);
        ok = ok && good;
        return v;
    };
    o.port = quint16(number("port"));
    o.pty = p.isSet("pty");
    o.tls = p.isSet("tls");
    // Without --psk the key stays empty, and main() then leaves the TLS object's own key in place.
    if (p.isSet("psk") && !parseTlsKeyText(p.value("psk").toLatin1(), kMaxTlsKeyBytes, &o.psk)) {
        error = QStringLiteral("--psk wants the key as the key file holds it: 1 to %1 bytes in hexadecimal digits")
                    .arg(kMaxTlsKeyBytes);
        return false;
    }
    o.scanFile = p.value("scan");
    o.scanOnce = p.isSet("scan-once");
    o.frameMs = int(number("frame-ms"));
    const QStringList fw = p.value("fw").split('.');
    if (fw.size() != 3) {
        error = "--fw wants major.minor.build";
        return false;
    }
    o.settings.fwMajor = quint8(fw[0].toUInt());
    o.settings.fwMinor = quint8(fw[1].toUInt());
    o.settings.fwBuild = quint16(fw[2].toUInt());
    o.settings.battery = quint8(number("battery"));
    o.settings.deviceName = p.value("name").toUtf8();
    bool addressOk = false;
    // Colons may be given or left out: 00:11:22:AA:BB:CC and 001122AABBCC give the same number.
    o.settings.btAddress = p.value("bt-address").remove(':').toULongLong(&addressOk, 16);
    ok = ok && addressOk;
    o.settings.btPort = quint8(number("bt-port"));
    o.settings.tcpPort = quint16(number("tcp-port"));
    o.settings.selectedInterface = quint8(number("interface"));
    o.settings.wifiSsid = p.value("wifi-ssid").toUtf8();
    o.settings.wifiConnected = number("wifi-connected") != 0;
    // The structure starts with three names of its own; without this the list from the command
    // line would be added to them. Empty parts are skipped, so an empty value gives an empty list.
    o.settings.accessPoints.clear();
    for (const QString& ap : p.value("access-points").split(',', Qt::SkipEmptyParts)) {
        o.settings.accessPoints.append(ap.toUtf8());
    }
    o.settings.selectStatus = quint8(number("select-status"));
    if (p.isSet("static-ip")) {
        const QStringList parts = p.value("static-ip").split('/');
        auto ipv4 = [](const QString& text) {
            quint32 v = 0;
            for (const QString& octet : text.split('.')) {
                v = (v << 8) | (octet.toUInt() & 0xFF);
            }
            return v;
        };
        o.settings.hasStaticIp = true;
        o.settings.staticIp = ipv4(parts.value(0));
        // value() gives an empty string when there is no part after the slash, and the mask then
        // becomes 0.
        o.settings.staticMask = ipv4(parts.value(1));
    }
    if (!ok) {
        error = "a numeric option does not parse";
    }
    return ok;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    app.setApplicationName("zettik-sim");
    QTextStream out(stdout);
    QTextStream err(stderr);
    Options o;
    QString error;
    if (!parseOptions(app, o, error)) {
        err << "zettik-sim: " << error << '\n';
        return 2;
    }

    // The device gets its own copy of the settings. Changes that a host makes, such as another
    // interface, last across connections but do not reach the options.
    SimDevice device(o.settings);
    // A scan of the given file, or of --scan's.
    auto scan = [&](const QString& fileOrDefault = QString()) {
        const QString file = fileOrDefault.isEmpty() ? o.scanFile : fileOrDefault;
        // The file is read again for each scan, so a test may replace it between two commands.
        QList<ScanStep> steps;
        QString why;
        if (file.isEmpty()) {
            out << "no --scan file given" << Qt::endl;
        } else if (!ScanScript::fromFile(file, o.frameMs, steps, why)) {
            out << "scan not possible: " << why << Qt::endl;
        } else if (!device.startScan(steps)) {
            out << "scan not started: no host, or a scan is running" << Qt::endl;
        }
    };
    // Shared by the TCP and the pseudo-terminal paths, so that --scan-once gives one scan per run
    // and not one per host.
    bool scannedOnce = false;
    auto onAttached = [&]() {
        if (o.scanOnce && !scannedOnce) {
            scannedOnce = true;
            // The device is the timer's context, so the call is dropped if the device is gone by
            // then. If the host has left in the meantime, startScan() refuses and the message
            // above is printed.
            QTimer::singleShot(kScanOnceDelayMs, &device, [&]() { scan(); });
        }
    };

    QTcpServer server;
    // The newest host's connection, which "drop" cuts as a device walking out
    // of WiFi range would.
    QPointer<QTcpSocket> host;
    QObject::connect(&server, &QTcpServer::newConnection, [&]() {
        // One signal may stand for several waiting connections, so the queue is emptied. Each one
        // attached replaces the one before, and the newest host ends up with the device.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            out << "TCP connection from " << socket->peerAddress().toString() << Qt::endl;
            // Set before any handshake, so "drop" can also cut a connection whose TLS setup is
            // still going on.
            host = socket;
            // The server would otherwise keep closed sockets until it is destroyed itself.
            // Deleting them also turns the host pointer null, which "drop" tests.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (!o.tls) {
                device.attach(socket);
                onAttached();
                continue;
            }
            auto* tls = new TlsOnBt(0, socket);
            if (!o.psk.isEmpty()) {
                tls->setPsk(o.psk);
            }
            QObject::connect(tls, &TlsOnBt::sigConnected, [&, tls](bool success) {
                out << "TLS handshake " << (success ? "done" : "failed: " + tls->errorString()) << Qt::endl;
                // With TLS the device is attached only after the handshake, and to the TLS stream
                // instead of the socket. Attached earlier, it would try to read handshake bytes as
                // messages.
                if (success) {
                    device.attach(tls);
                    onAttached();
                }
            });
            if (!tls->start(socket)) {
                out << "TLS start failed: " << tls->errorString() << Qt::endl;
                socket->close();
            }
        }
    });
    // Loopback is tried first, and all addresses only if that fails. With port 0 the system picks
    // a free port, which is why the line below prints the real one for a test to read.
    if (!server.listen(QHostAddress::LocalHost, o.port) && !server.listen(QHostAddress::Any, o.port)) {
        err << "zettik-sim: cannot listen: " << server.errorString() << '\n';
        return 1;
    }
    out << "listening on port " << server.serverPort() << Qt::endl;

    PtyEndpoint pty;
    if (o.pty) {
        if (!pty.create()) {
            err << "zettik-sim: no pseudo-terminal: " << pty.errorString() << '\n';
            return 1;
        }
        out << "pty " << pty.slavePath() << Qt::endl;
        // The terminal counts as a host from the start, whether or not a program has opened its
        // path, so the --scan-once delay begins here. A TCP host that connects later takes its
        // place.
        device.attach(&pty);
        onAttached();
    }

    // Commands on standard input: "scan [FILE]", "drop", "quit". A test that
    // scans many slips in a row names each one's file with its scan.
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, [&]() {
        // QFile may read several lines into its buffer at once, and the notifier does not fire
        // again for those. Looping while a whole line is buffered keeps a command from lying there
        // until the next input.
        do {
            const QByteArray raw = in.readLine();
            // A blank line still holds its line break, so an empty result means the end of input.
            // The notifier has to be switched off then, as a closed input stays readable and would
            // fire without pause.
            if (raw.isEmpty()) {
                stdinNotifier.setEnabled(false); // end of input: keep serving
                return;
            }
            const QByteArray line = raw.trimmed();
            if (line == "scan" || line.startsWith("scan ")) {
                // For a bare "scan" nothing is left after five characters, and the empty name
                // selects --scan's file; "scan a.png" passes on "a.png".
                scan(QString::fromLocal8Bit(line.mid(5).trimmed()));
            } else if (line == "drop") {
                if (!host) {
                    out << "no TCP host to drop" << Qt::endl;
                } else {
                    // abort() closes at once and discards unsent data, where a normal close would
                    // first send what is still queued.
                    host->abort();
                    out << "host dropped" << Qt::endl;
                }
            } else if (line == "quit") {
                // Ends the event loop, not this one: commands already buffered behind "quit" are
                // still carried out.
                app.quit();
            } else if (!line.isEmpty()) {
                out << "commands: scan [FILE], drop, quit" << Qt::endl;
            }
        } while (in.canReadLine());
    });
    return app.exec();
}
