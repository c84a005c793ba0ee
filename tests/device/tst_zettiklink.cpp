#include "support/FakeSerialPortWatcher.h"
#include "support/LocalStreamSocketApi.h"
#include "support/SocatPty.h"
#include "support/TlsTestPeers.h"

#include "device/TlsOnBt.h"
#include "device/ZettikLink.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {
// Short, so that retries come quickly. Pauses that prove nothing happens are multiples of it, long
// enough for several ticks.
constexpr int kTestTickMs = 20;
// The same ten bytes that tst_zettikdevicesim.cpp finds in the trace for request 0x1402 with an
// empty payload.
const QByteArray kGreeting = QByteArray::fromHex("60657474140200000000");

// What a link reported, in order, and the bytes it delivered.
struct LinkLog
{
    QStringList events;
    QByteArray data;

    // The handlers keep the address of this log and of the link, so neither may be moved or copied
    // while signals can arrive.
    explicit LinkLog(ZettikLink& link)
    {
        QObject::connect(&link, &ZettikLink::sigConnecting,
                         [this](int type) { events << QStringLiteral("connecting %1").arg(type); });
        QObject::connect(&link, &ZettikLink::sigConnected,
                         [this](int type) { events << QStringLiteral("connected %1").arg(type); });
        // The text is read while the signal is being handled, before a later attempt can replace
        // it.
        QObject::connect(&link, &ZettikLink::sigError,
                         [this, &link] { events << QStringLiteral("error ") + link.errorString(); });
        // Takes everything out of the link each time, so a test has to look for received bytes
        // here and not in the link.
        QObject::connect(&link, &ZettikLink::sigDataAvailable, [this, &link] { data += link.readAll(); });
    }
    // Matches the start of the line, so "connected" counts "connected 0" too, while "connected 3"
    // counts TCP connections alone.
    int count(const QString& start) const
    {
        int n = 0;
        for (const QString& event : events)
            n += event.startsWith(start) ? 1 : 0;
        return n;
    }
    QStringList errors() const { return events.filter(QRegularExpression(QStringLiteral("^error "))); }
    // For tests in which the order of the connection changes is fixed but an error may be reported
    // somewhere between them.
    QStringList withoutErrors() const
    {
        QStringList rest;
        for (const QString& event : events) {
            if (!event.startsWith(QLatin1String("error ")))
                rest << event;
        }
        return rest;
    }
};

// Counts the timer events an object receives: each one is a wake-up.
class TickCounter : public QObject
{
public:
    // Sees the timer events sent to the watched object itself, not those of its children.
    explicit TickCounter(QObject& watched) { watched.installEventFilter(this); }
    int ticks = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        ticks += event->type() == QEvent::Timer ? 1 : 0;
        // Lets the event go on to the object, so counting does not change how it behaves.
        return false;
    }
};

// A TCP peer playing the scanner: on each connection (after a TLS handshake when
// it has a key) it sends a greeting of its own and hangs up.
class HangUpServer : public QObject
{
public:
    // Port 0 lets the system pick a free one, which port() then gives to the test. An empty key
    // means plain TCP.
    explicit HangUpServer(const QByteArray& key = QByteArray()) : m_key(key)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &HangUpServer::onNewConnection);
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray received;

private:
    void onNewConnection()
    {
        QTcpSocket* socket = m_server.nextPendingConnection();
        // Each socket deletes itself once its connection has ended, so repeated connections do not
        // pile up.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        if (m_key.isEmpty()) {
            socket->write("hello");
            // Qt sends what is still waiting to be written before it closes, so the greeting gets
            // out.
            socket->disconnectFromHost();
            return;
        }
        auto* tls = new TlsOnBt(0, socket);
        tls->setPsk(m_key);
        // Called with false when the handshake fails; the server then hangs up without a greeting.
        // With the socket as context, the handler goes away together with it.
        connect(tls, &TlsOnBt::sigConnected, socket, [socket, tls](bool ok) {
            if (ok)
                tls->write("hello");
            socket->disconnectFromHost();
        });
        tls->start(socket);
    }

    QTcpServer m_server;
    QByteArray m_key;
};
} // namespace

class TestZettikLink : public QObject
{
    Q_OBJECT

private slots:
    void usbGreetsUntilScannerSpeaks();
    void usbEndsWhenScannerDisappears_data();
    void usbEndsWhenScannerDisappears();
    void watchedPortsListedOnlyWhenAnnounced_data();
    void watchedPortsListedOnlyWhenAnnounced();
    void autoModeDropsSilentUsbAfterTimeout();
    void autoModeUsbTakesOverFromTcp();
    void autoModeTriesTcpAfterFailedBluetooth();
    void autoModeReconnectsTcpWithoutBluetooth();
    void clearedTcpAddressKeepsThePeer();
    void tcpServerSendsAndCloses_data();
    void tcpServerSendsAndCloses();
    void bluetoothThroughSocketSeam();
    void bluetoothAttempts_data();
    void bluetoothAttempts();
    void hostLookupResults_data();
    void hostLookupResults();
    void settersOnConnectedLink_data();
    void settersOnConnectedLink();
    void writeWhileIdleFails();

private:
    // A USB link on a socat pair, listed under the first of the scanner's identifiers.
    void setUpUsb(ZettikLink& link, SocatPty& pty, bool& listed, int* listings = nullptr);
};

// The lister keeps references to listed and listings: a test plugs the scanner in or out by
// changing listed while the link runs, and both variables must live as long as the lister is in
// use.
void TestZettikLink::setUpUsb(ZettikLink& link, SocatPty& pty, bool& listed, int* listings)
{
    QVERIFY(pty.start());
    const QString name = pty.nearPath();
    link.setUsbPortLister([name, &listed, listings] {
        if (listings)
            ++*listings;
        QList<UsbPortInfo> ports;
        // A port without identifiers comes first in each listing, so the link has to pick the
        // scanner by its identifiers and not by its place.
        UsbPortInfo other;
        other.portName = QStringLiteral("/dev/ttyS0");
        ports << other;
        if (listed) {
            UsbPortInfo scanner;
            scanner.portName = name;
            scanner.hasVendorIdentifier = scanner.hasProductIdentifier = true;
            scanner.vendorIdentifier = 0x0483;
            scanner.productIdentifier = 0x5740;
            ports << scanner;
        }
        return ports;
    });
    // A test that wants another interval has to set it after this helper, or it is overwritten
    // here.
    link.setTickInterval(kTestTickMs);
}

void TestZettikLink::usbGreetsUntilScannerSpeaks()
{
    SocatPty pty;
    bool listed = true;
    ZettikLink link;
    setUpUsb(link, pty, listed);
    LinkLog log(link);
    QSerialPort scanner(pty.farPath());
    QVERIFY(scanner.open(QIODevice::ReadWrite));
    link.useLinkType(LinkType::Usb);
    link.setListening(true);

    QByteArray greetings;
    // The condition is evaluated again on each try, so the bytes add up over the tries until three
    // greetings, 30 bytes, are there.
    QTRY_VERIFY((greetings += scanner.readAll()).size() >= 3 * kGreeting.size());
    QCOMPARE(greetings.left(3 * kGreeting.size()), kGreeting + kGreeting + kGreeting);
    // Opening the port and greeting is still just an attempt; the link counts as connected when
    // the scanner has sent something.
    QCOMPARE(log.events, QStringList{QStringLiteral("connecting 1")});

    // One byte is enough to connect, and it must also be delivered as data, not swallowed as an
    // answer to the greeting.
    scanner.write("\x01");
    QTRY_COMPARE(log.events, (QStringList{QStringLiteral("connecting 1"), QStringLiteral("connected 1")}));
    QCOMPARE(log.data, QByteArray("\x01"));
    QVERIFY(link.isConnected());
    QCOMPARE(link.linkType(), LinkType::Usb);

    // No more greetings once connected; then a write larger than two USB pieces arrives whole.
    QTest::qWait(5 * kTestTickMs);
    // Throws away greetings sent before the connection, so that the block below starts on an empty
    // line.
    scanner.readAll();
    QByteArray block(70000, Qt::Uninitialized);
    // The pattern repeats every 249 bytes, which does not divide a power of two, so a lost or
    // swapped piece of such a size would show up.
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i % 249);
    // The whole size is accepted at once, although the bytes reach the far side bit by bit.
    QCOMPARE(link.write(block), qint64(block.size()));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += scanner.readAll()).size() >= block.size(), 10000);
    QVERIFY(received == block);
}

// A port that leaves the list is a quiet end without an error. When the terminal itself ends while
// still listed, the failed read is reported once.
void TestZettikLink::usbEndsWhenScannerDisappears_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<bool>("watched");
    QTest::addColumn<int>("errors");
    QTest::newRow("port leaves the system's list") << false << false << 0;
    QTest::newRow("port leaves the watched list") << false << true << 0;
    QTest::newRow("far side of the terminal ends") << true << false << 1;
}

void TestZettikLink::usbEndsWhenScannerDisappears()
{
    QFETCH(bool, unplug);
    QFETCH(bool, watched);
    QFETCH(int, errors);
    SocatPty pty;
    bool listed = true;
    ZettikLink link;
    setUpUsb(link, pty, listed);
    FakeSerialPortWatcher watcher;
    if (watched)
        link.setSerialPortWatcher(&watcher);
    LinkLog log(link);
    QSerialPort scanner(pty.farPath());
    QVERIFY(scanner.open(QIODevice::ReadWrite));
    link.setListening(true);
    scanner.write("\x01");
    QTRY_VERIFY(link.isConnected());
    // Later attempts would fail on a port that is gone; keep them out of the count.
    connect(&link, &ZettikLink::sigConnected, this, [&listed](int type) { listed = listed && type != 0; });

    if (unplug) {
        scanner.close();
        pty.stop();
    } else {
        listed = false;
        // Matters just for the watched row; in the others the link was never given this watcher.
        watcher.announce();
    }
    QTRY_COMPARE(log.count(QStringLiteral("connected 0")), 1);
    QVERIFY(!link.isConnected());
    // A vanished terminal reports its read error over and over; the link must have stopped listening to it.
    QTest::qWait(10 * kTestTickMs);
    // Exact counts after the pause: a link still attached to the dead port would have added more
    // errors by now.
    QCOMPARE(log.errors().size(), errors);
    QCOMPARE(log.count(QStringLiteral("connecting")), 1);
}

void TestZettikLink::watchedPortsListedOnlyWhenAnnounced_data()
{
    QTest::addColumn<LinkType>("type");
    QTest::newRow("USB only, nothing plugged in") << LinkType::Usb;
    QTest::newRow("automatic, connected over TCP") << LinkType::Auto;
}

// With a watcher the ports are listed once at the start and then only when it
// announces a change; a link with nothing to do does not tick at all.
void TestZettikLink::watchedPortsListedOnlyWhenAnnounced()
{
    QFETCH(LinkType, type);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    SocatPty pty;
    bool listed = false;
    int listings = 0;
    ZettikLink link;
    // The extra counter records each call of the lister.
    setUpUsb(link, pty, listed, &listings);
    FakeSerialPortWatcher watcher;
    link.setSerialPortWatcher(&watcher);
    LinkLog log(link);
    QSerialPort scanner(pty.farPath());
    QVERIFY(scanner.open(QIODevice::ReadWrite));
    link.setTcpAddress("127.0.0.1", server.serverPort());
    link.useLinkType(type);
    link.setListening(true);
    QTRY_COMPARE(listings, 1);
    if (type == LinkType::Auto)
        QTRY_VERIFY(link.isConnected());

    // Attached once the link has settled, so the expected number of timer events is zero.
    TickCounter counter(link);
    QTest::qWait(10 * kTestTickMs);
    QCOMPARE(listings, 1);
    QCOMPARE(counter.ticks, 0);

    // Nothing is plugged in yet, so this announcement must cost one listing and no attempt to
    // connect.
    watcher.announce();
    QTRY_COMPARE(listings, 2);
    // The announcement may have caused some ticks; from here on the number must stand still again.
    const int ticks = counter.ticks;
    QTest::qWait(10 * kTestTickMs);
    QCOMPARE(listings, 2);
    QCOMPARE(counter.ticks, ticks);
    QCOMPARE(log.count(QStringLiteral("connecting 1")), 0);

    // Now the scanner is listed, and the announcement must start a USB attempt, even in the row
    // that is connected over TCP.
    listed = true;
    watcher.announce();
    QTRY_COMPARE(log.count(QStringLiteral("connecting 1")), 1);
    scanner.write("\x01");
    QTRY_COMPARE(link.linkType(), LinkType::Usb);
    QTRY_VERIFY(link.isConnected());
}

void TestZettikLink::autoModeDropsSilentUsbAfterTimeout()
{
    SocatPty pty;
    bool listed = true;
    ZettikLink link;
    setUpUsb(link, pty, listed);
    // Set after setUpUsb(), which has just chosen a longer interval; the shorter one brings the
    // timeout sooner.
    link.setTickInterval(5);
    LinkLog log(link);
    link.useLinkType(LinkType::Auto);
    link.setListening(true);
    // The far side never sends a byte. A second "connecting 1" shows that the first attempt was
    // given up, and the checks below that this happened without a connection or an error.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("connecting 1")), 2, 10000);
    QCOMPARE(log.count(QStringLiteral("connected")), 0);
    QCOMPARE(log.errors(), QStringList());
}

void TestZettikLink::autoModeUsbTakesOverFromTcp()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    SocatPty pty;
    // Not listed at first, so TCP gets the connection before USB can.
    bool listed = false;
    ZettikLink link;
    setUpUsb(link, pty, listed);
    LinkLog log(link);
    QSerialPort scanner(pty.farPath());
    QVERIFY(scanner.open(QIODevice::ReadWrite));
    link.setTcpAddress("127.0.0.1", server.serverPort());
    link.useLinkType(LinkType::Auto);
    link.setListening(true);
    QTRY_COMPARE(log.events, (QStringList{QStringLiteral("connecting 3"), QStringLiteral("connected 3")}));

    // There is no watcher here, so the link has to find the new port by listing the ports itself.
    listed = true;
    QTRY_COMPARE(log.count(QStringLiteral("connecting 1")), 1);
    scanner.write("\x01");
    // The TCP connection is reported as lost before the USB attempt is announced, so a listener
    // never sees two links at once.
    QTRY_COMPARE(log.withoutErrors(), (QStringList{QStringLiteral("connecting 3"), QStringLiteral("connected 3"),
                                                   QStringLiteral("connected 0"), QStringLiteral("connecting 1"),
                                                   QStringLiteral("connected 1")}));
    QCOMPARE(link.linkType(), LinkType::Usb);
}

void TestZettikLink::autoModeTriesTcpAfterFailedBluetooth()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    LocalStreamSocketApi& api = *newLocalStreamSocketApi();
    // Makes the Bluetooth attempt fail at once as refused, so the link has to move on to TCP.
    api.m_failWith = ECONNREFUSED;
    ZettikLink link;
    // An empty list keeps serial ports of the machine running the test out of the attempts.
    link.setUsbPortLister([] { return QList<UsbPortInfo>(); });
    link.setBluetoothSocketApi(&api);
    link.setTickInterval(kTestTickMs);
    LinkLog log(link);
    link.setBtAddress("00123456789A", 1);
    link.setTcpAddress("127.0.0.1", server.serverPort());
    link.useLinkType(LinkType::Auto);
    link.setListening(true);
    QTRY_COMPARE(log.withoutErrors(), (QStringList{QStringLiteral("connecting 2"), QStringLiteral("connecting 3"),
                                                   QStringLiteral("connected 3")}));
    // The one error comes from Bluetooth; the TCP attempt adds none.
    QCOMPARE(log.errors().size(), 1);
}

// The usual WiFi-only set-up: no Bluetooth address, so TCP must come round again
// after the scanner has hung up.
void TestZettikLink::autoModeReconnectsTcpWithoutBluetooth()
{
    HangUpServer server;
    ZettikLink link;
    link.setUsbPortLister([] { return QList<UsbPortInfo>(); });
    link.setTickInterval(kTestTickMs);
    LinkLog log(link);
    link.setTcpAddress("127.0.0.1", server.port());
    link.useLinkType(LinkType::Auto);
    link.setListening(true);
    // The server hangs up after each greeting, so a second "connected 3" needs a new attempt after
    // the loss.
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("connected 3")) >= 2, 10000);
    // Only the first four lines are compared, because the link goes on reconnecting while the test
    // runs.
    QCOMPARE(log.withoutErrors().mid(0, 4),
             (QStringList{QStringLiteral("connecting 3"), QStringLiteral("connected 3"), QStringLiteral("connected 0"),
                          QStringLiteral("connecting 3")}));
}

// The core clears the TCP address when another link type is stored: the peer
// found before is still tried, on its own port, not on port 0.
void TestZettikLink::clearedTcpAddressKeepsThePeer()
{
    HangUpServer server;
    ZettikLink link;
    link.setUsbPortLister([] { return QList<UsbPortInfo>(); });
    link.setTickInterval(kTestTickMs);
    LinkLog log(link);
    link.setTcpAddress("127.0.0.1", server.port());
    // The empty address and port 0 must not replace the peer set just above.
    link.setTcpAddress(QByteArray(), 0);
    link.useLinkType(LinkType::Auto);
    link.setListening(true);
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("connected 3")) >= 1, 10000);
    // An attempt on a port where nobody listens would be reported as refused.
    QVERIFY2(log.errors().filter(QStringLiteral("refused")).isEmpty(), qPrintable(log.events.join('|')));
}

void TestZettikLink::tcpServerSendsAndCloses_data()
{
    const QString connecting = QStringLiteral("connecting 3");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");
    // The second "connecting 3" belongs to the session, because the link tries again after each
    // loss.
    const QStringList session{connecting, QStringLiteral("connected 3"), QStringLiteral("connected 0"), connecting};
    QTest::newRow("plain") << false << QByteArray() << session << QByteArray("hello") << QString();
    QTest::newRow("TLS") << true << TlsTestPeers::kKey << session << QByteArray("hello") << QString();
    // A failed attempt ends without sigConnected(0); the next tick simply tries again.
    QTest::newRow("TLS with another key") << true << TlsTestPeers::kOtherKey << QStringList{connecting, connecting}
                                          << QByteArray() << QStringLiteral("error TLS handshake error -");
}

void TestZettikLink::tcpServerSendsAndCloses()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, key);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    // The server uses kKey in both TLS rows; what differs is the key the link gets.
    HangUpServer server(tls ? TlsTestPeers::kKey : QByteArray());
    ZettikLink link;
    link.setTickInterval(kTestTickMs);
    LinkLog log(link);
    link.useLinkType(LinkType::Tcp);
    link.useTls(tls);
    link.setPsk(key);
    link.setTcpAddress("127.0.0.1", server.port());
    link.setListening(true);

    // Two attempts are enough for the longest list above, which ends with the second "connecting
    // 3".
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("connecting 3")) >= 2, 10000);
    QCOMPARE(log.withoutErrors().mid(0, events.size()), events);
    // Further sessions may have added more greetings, so only the start is fixed. In the row with
    // the other key the expected data is empty and this check says nothing.
    QVERIFY(log.data.startsWith(data));
    if (!error.isEmpty())
        QVERIFY2(!log.errors().isEmpty() && log.errors().first().startsWith(error), qPrintable(log.events.join('|')));
}

void TestZettikLink::bluetoothThroughSocketSeam()
{
    QLocalServer server;
    // The random part keeps two runs on one machine from using the same socket name.
    const QString name = QStringLiteral("zettik-link-%1").arg(QRandomGenerator::global()->generate());
    QVERIFY(server.listen(name));
    // Bluetooth calls of the link end up on the local server, while the api object remembers the
    // address and channel asked for.
    LocalStreamSocketApi& api = *newLocalStreamSocketApi(server.fullServerName());
    ZettikLink link;
    link.setBluetoothSocketApi(&api);
    link.setTickInterval(kTestTickMs);
    LinkLog log(link);
    link.useLinkType(LinkType::Bluetooth);
    link.setBtAddress("00:12:34:56:78:9A", 5);
    link.setListening(true);

    QTRY_COMPARE(log.events, (QStringList{QStringLiteral("connecting 2"), QStringLiteral("connected 2")}));
    QVERIFY(server.waitForNewConnection(5000));
    QLocalSocket* scanner = server.nextPendingConnection();
    // The colons are dropped and the twelve digits read as one hexadecimal number; other tests
    // give the same address without colons.
    QCOMPARE(api.lastAddress(), Q_UINT64_C(0x00123456789A));
    QCOMPARE(api.lastChannel(), quint16(5));

    scanner->write("scan data");
    QTRY_COMPARE(log.data, QByteArray("scan data"));
    QCOMPARE(link.write("request"), qint64(7));
    QTRY_COMPARE(scanner->bytesAvailable(), qint64(7));
    QCOMPARE(scanner->readAll(), QByteArray("request"));

    scanner->close();
    // A scanner that closes the connection is a normal end: the loss is reported, but no error.
    QTRY_COMPARE(log.count(QStringLiteral("connected 0")), 1);
    QCOMPARE(log.errors(), QStringList());
}

// An empty error text means that the failure must stay silent, as for a scanner that is switched
// off; a refusal is reported.
void TestZettikLink::bluetoothAttempts_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("failWith");
    QTest::addColumn<QString>("error");
    QTest::newRow("address too short: never tried") << QByteArray("00:12:34:56") << 0 << QString();
    QTest::newRow("refused")
        << QByteArray("00123456789A") << int(ECONNREFUSED)
        << QStringLiteral("Bluetooth WSAConnect error %1 (%2)").arg(ECONNREFUSED).arg(qt_error_string(ECONNREFUSED));
    QTest::newRow("scanner switched off") << QByteArray("00123456789A") << int(EHOSTDOWN) << QString();
}

void TestZettikLink::bluetoothAttempts()
{
    QFETCH(QByteArray, address);
    QFETCH(int, failWith);
    QFETCH(QString, error);
    LocalStreamSocketApi& api = *newLocalStreamSocketApi();
    api.m_failWith = failWith;
    ZettikLink link;
    link.setBluetoothSocketApi(&api);
    link.setTickInterval(kTestTickMs);
    LinkLog log(link);
    link.useLinkType(LinkType::Bluetooth);
    link.setBtAddress(address, 1);
    link.setListening(true);

    // "00:12:34:56" has 11 characters, fewer than the 12 digits of a full address, so not even
    // "connecting 2" may appear.
    if (address.size() < 12) {
        QTest::qWait(10 * kTestTickMs);
        QCOMPARE(log.events, QStringList());
        return;
    }
    // A failed attempt ends without sigConnected(0) and is simply tried again.
    QTRY_VERIFY(log.count(QStringLiteral("connecting 2")) >= 2);
    QCOMPARE(log.count(QStringLiteral("connected")), 0);
    if (error.isEmpty())
        QCOMPARE(log.errors(), QStringList());
    else
        QCOMPARE(log.errors().first(), QStringLiteral("error ") + error);
}

// Exactly one address is accepted. Two addresses are an error just as a failed lookup is, and each
// has its own text.
void TestZettikLink::hostLookupResults_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("error");
    QTest::newRow("one address") << QStringList{QStringLiteral("127.0.0.1")} << QString();
    QTest::newRow("two addresses") << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")}
                                   << QStringLiteral("more than one IP address found for scanner.example");
    QTest::newRow("lookup failed") << QStringList()
                                   << QStringLiteral("cannot resolve IP address for scanner.example: Host not found");
}

void TestZettikLink::hostLookupResults()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, error);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    ZettikLink link;
    link.setTickInterval(kTestTickMs);
    LinkLog log(link);
    link.useLinkType(LinkType::Tcp);
    // A literal address needs no lookup of its own; the lookup result below
    // replaces it when it holds one address.
    link.setTcpAddress("127.0.0.2", server.serverPort());

    // Built by hand and passed straight to the slot, so the test depends on no name server.
    QHostInfo info;
    info.setHostName(QStringLiteral("scanner.example"));
    QList<QHostAddress> list;
    for (const QString& a : addresses)
        list << QHostAddress(a);
    info.setAddresses(list);
    if (addresses.isEmpty()) {
        info.setError(QHostInfo::HostNotFound);
        info.setErrorString(QStringLiteral("Host not found"));
    }
    link.onHostLookup(info);
    link.setListening(true);

    if (error.isEmpty()) {
        QTRY_COMPARE(log.events, (QStringList{QStringLiteral("connecting 3"), QStringLiteral("connected 3")}));
    } else {
        // The lookup ran before listening started, so its error is the first line; value(0) gives
        // an empty string if there is none.
        QCOMPARE(log.events.value(0), QStringLiteral("error ") + error);
    }
}

// Repeating the current setting must keep the connection; a change that affects it must end it. A
// new key is the exception, as it waits for the next connection.
void TestZettikLink::settersOnConnectedLink_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<bool>("drops");
    QTest::newRow("same link type") << QStringLiteral("type tcp") << false;
    QTest::newRow("automatic, though it also means TCP") << QStringLiteral("type auto") << true;
    QTest::newRow("same TCP address") << QStringLiteral("tcp same") << false;
    QTest::newRow("other TCP port") << QStringLiteral("tcp port") << true;
    QTest::newRow("Bluetooth address while TCP is selected") << QStringLiteral("bt") << false;
    QTest::newRow("TLS switched") << QStringLiteral("tls") << true;
    QTest::newRow("new key, used from the next connection") << QStringLiteral("psk") << false;
}

void TestZettikLink::settersOnConnectedLink()
{
    QFETCH(QString, setter);
    QFETCH(bool, drops);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    ZettikLink link;
    link.setTickInterval(kTestTickMs);
    LinkLog log(link);
    link.useLinkType(LinkType::Tcp);
    link.setTcpAddress("127.0.0.1", server.serverPort());
    link.setListening(true);
    QTRY_VERIFY(link.isConnected());
    // Stops new attempts but leaves the connection open, so a drop caused by the setter below is
    // not hidden by a reconnect.
    link.setListening(false);

    if (setter == QLatin1String("type tcp"))
        link.useLinkType(LinkType::Tcp);
    else if (setter == QLatin1String("type auto"))
        link.useLinkType(LinkType::Auto);
    else if (setter == QLatin1String("tcp same"))
        link.setTcpAddress("127.0.0.1", server.serverPort());
    else if (setter == QLatin1String("tcp port"))
        link.setTcpAddress("127.0.0.1", server.serverPort() + 1);
    else if (setter == QLatin1String("bt"))
        link.setBtAddress("00123456789A", 2);
    else if (setter == QLatin1String("tls"))
        link.useTls(true);
    else
        link.setPsk(TlsTestPeers::kOtherKey);

    // Checked without waiting: the drop has to happen inside the setter call.
    QCOMPARE(link.isConnected(), !drops);
    QCOMPARE(log.count(QStringLiteral("connected 0")), drops ? 1 : 0);
}

void TestZettikLink::writeWhileIdleFails()
{
    ZettikLink link;
    // The warning is expected: Qt Test fails the test if it does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("device not open")));
    // Nothing is queued for a later connection: a write without one fails with -1.
    QCOMPARE(link.write("x"), qint64(-1));
    QCOMPARE(link.bytesAvailable(), qint64(0));
}

QTEST_GUILESS_MAIN(TestZettikLink)
#include "tst_zettiklink.moc"
