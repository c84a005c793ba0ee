/*
 * Exercises RfcommClient against a QLocalServer in the same process that plays the scanner. The
 * client's constructor is given a LocalStreamSocketApi, which leads its connect calls to that
 * server and keeps the address and channel it was asked for. init() builds a fresh server and api
 * for each test function and data row, and connectClient() joins a client to them. The connector
 * works in its own thread, so the tests wait for signals in the event loop and guard the shared
 * message log with a mutex. Tests that block or fail a connect set this on the api before
 * connectTo() starts the connector.
 */
#include "support/LocalStreamSocketApi.h"

#include "device/RfcommClient.h"
#include "platform/BluetoothSocketApi.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestRfcommClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addressText_data();
    void addressText();
    void connectReceiveSendAndPeerClose();
    void largeWriteArrivesWholeAndInOrder();
    void refusedWrites_data();
    void refusedWrites();
    void connectFailure_data();
    void connectFailure();
    void closeWhileConnecting();
    void clientIsReusable();
    void platformWithoutBluetoothFailsCleanly();

private:
    static void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);
    static bool logged(const QString& start);
    // Connects a client to the local server and returns the server's end.
    QLocalSocket* connectClient(RfcommClient& client);

    // Parent of the sockets that connectClient() returns, so a peer must not be used once
    // cleanup() has reset it.
    std::unique_ptr<QLocalServer> m_server;
    LocalStreamSocketApi* m_api = nullptr;
    static QStringList m_log;
    static QMutex m_logMutex;
    // Doubles as the sign that captureMessage is installed; null means not yet.
    static QtMessageHandler m_previousHandler;
};

QStringList TestRfcommClient::m_log;
QMutex TestRfcommClient::m_logMutex;
QtMessageHandler TestRfcommClient::m_previousHandler = nullptr;

// The connector logs from its own thread, so lines are collected under a lock.
void TestRfcommClient::captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        // The lock ends with this block, so the previous handler runs without it and slow output
        // holds up neither another thread's message nor logged().
        QMutexLocker lock(&m_logMutex);
        m_log.append(text);
    }
    m_previousHandler(type, context, text);
}

bool TestRfcommClient::logged(const QString& start)
{
    QMutexLocker lock(&m_logMutex);
    for (const QString& line : qAsConst(m_log)) {
        // Compares the start only, so callers can leave out a tail that changes from run to run.
        if (line.startsWith(start))
            return true;
    }
    return false;
}

void TestRfcommClient::init()
{
    // Installed once for the whole run. A second install would hand back captureMessage itself as
    // the previous handler, and it would then call itself without end.
    if (!m_previousHandler)
        m_previousHandler = qInstallMessageHandler(captureMessage);
    m_server = std::make_unique<QLocalServer>();
    // Process id and random number keep test programs running side by side from meeting on one
    // name.
    const QString name = QStringLiteral("zettik-rfcomm-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->generate());
    // On Unix a socket file left by a crashed run would make listen() fail.
    QLocalServer::removeServer(name);
    QVERIFY(m_server->listen(name));
    // QLocalServer may place a short name in a platform directory, so the api gets the full path.
    m_api = newLocalStreamSocketApi(m_server->fullServerName());
}

void TestRfcommClient::cleanup()
{
    m_server.reset();
}

// Returns null if connecting fails or takes longer than the limits below; callers must check. The
// spy exists before connectTo(), so a quick signal is not missed.
QLocalSocket* TestRfcommClient::connectClient(RfcommClient& client)
{
    QSignalSpy connected(&client, &RfcommClient::connected);
    if (!client.connectTo("00:12:34:56:78:9A", 3))
        return nullptr;
    if (!connected.wait(5000))
        return nullptr;
    // The wait above runs the event loop, which may already have accepted the connection. Waiting
    // for a new one would then time out, so pending ones are looked at first.
    if (!m_server->hasPendingConnections() && !m_server->waitForNewConnection(5000))
        return nullptr;
    return m_server->nextPendingConnection();
}

void TestRfcommClient::addressText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint64>("address");
    QTest::newRow("with colons") << QByteArray("00:12:34:56:78:9A") << Q_UINT64_C(0x00123456789A);
    QTest::newRow("without colons") << QByteArray("00123456789A") << Q_UINT64_C(0x00123456789A);
    // Colons are dropped wherever they stand, even at the end, and letter case does not matter.
    QTest::newRow("lower case, odd colons") << QByteArray("0012:3456789a:") << Q_UINT64_C(0x00123456789A);
    // Text that is not hex does not stop connectTo(): the connection is still made, and the api
    // sees address 0.
    QTest::newRow("not hex") << QByteArray("00:12:34:56:78:ZZ") << Q_UINT64_C(0);
    QTest::newRow("empty") << QByteArray() << Q_UINT64_C(0);
}

void TestRfcommClient::addressText()
{
    QFETCH(QByteArray, text);
    QFETCH(quint64, address);
    RfcommClient client(nullptr, m_api);
    QSignalSpy connected(&client, &RfcommClient::connected);
    QVERIFY(client.connectTo(text, 7));
    QVERIFY(connected.wait(5000));
    QCOMPARE(m_api->lastAddress(), address);
    QCOMPARE(m_api->lastChannel(), quint16(7));
}

void TestRfcommClient::connectReceiveSendAndPeerClose()
{
    RfcommClient client(nullptr, m_api);
    QSignalSpy errors(&client, &RfcommClient::sigError);
    QSignalSpy disconnected(&client, &RfcommClient::disconnected);
    QLocalSocket* peer = connectClient(client);
    QVERIFY(peer);
    QVERIFY(client.isOpen());

    QSignalSpy readyRead(&client, &QIODevice::readyRead);
    peer->write("from scanner");
    peer->flush();
    // Polls in the event loop until all 12 bytes are there, as a stream may hand them over in
    // pieces. For the same reason readyRead is only required to come at least once.
    QTRY_COMPARE(client.bytesAvailable(), qint64(12));
    QVERIFY(readyRead.count() >= 1);
    QCOMPARE(client.readAll(), QByteArray("from scanner"));

    QCOMPARE(client.write("to scanner"), qint64(10));
    QTRY_COMPARE(peer->bytesAvailable(), qint64(10));
    QCOMPARE(peer->readAll(), QByteArray("to scanner"));

    // A peer that closes is an ordinary end: one disconnected, no sigError, and the client is
    // closed afterwards.
    peer->close();
    QVERIFY(disconnected.wait(5000));
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(errors.count(), 0);
    QVERIFY(!client.isOpen());
}

void TestRfcommClient::largeWriteArrivesWholeAndInOrder()
{
    RfcommClient client(nullptr, m_api);
    QLocalSocket* peer = connectClient(client);
    QVERIFY(peer);

    // Far more than a socket buffer holds, so most of it waits for the socket to drain.
    QByteArray data(4 * 1024 * 1024, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes, so a lost or swapped block of that length would go
    // unseen. i / 251 shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1, which cuts down
    // to 1.
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    // Two writes of 2097152 bytes: the second is queued while the first is still draining and must
    // not overtake it. Both must report their full size at once, although the peer has read
    // nothing yet.
    const int half = data.size() / 2;
    QCOMPARE(client.write(data.constData(), half), qint64(half));
    QCOMPARE(client.write(data.constData() + half, data.size() - half), qint64(data.size() - half));

    QByteArray received;
    // The condition is evaluated again on each poll and appends what has arrived since the last
    // one.
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).size() >= data.size(), 20000);
    QVERIFY(received == data);
}

void TestRfcommClient::refusedWrites_data()
{
    QTest::addColumn<bool>("connect");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("logs");
    // Five bytes are a valid size, so the refusal comes from the missing connection alone and
    // leaves no log line.
    QTest::newRow("while connecting") << false << 5 << false;
    QTest::newRow("zero bytes") << true << 0 << true;
    QTest::newRow("negative size") << true << -1 << true;
}

void TestRfcommClient::refusedWrites()
{
    QFETCH(bool, connect);
    QFETCH(int, size);
    QFETCH(bool, logs);
    // The QIODevice front already refuses an unopened device; this asks the client itself.
    struct ProbeClient : RfcommClient
    {
        using RfcommClient::RfcommClient;
        using RfcommClient::writeData;
    };
    // Must be set before the client connects, so that the connector stays inside its connect call.
    m_api->m_blockConnect = !connect;
    ProbeClient client(nullptr, m_api);
    if (connect) {
        QVERIFY(connectClient(client));
    } else {
        QVERIFY(client.connectTo("00123456789A", 1));
        // Passes once the connector has entered the connect call, so the write below surely falls
        // into the connecting phase.
        QVERIFY(m_api->m_connectEntered.tryAcquire(1, 5000));
    }
    // The log is not cleared between tests, so its length is noted first. The mutex is released
    // again before writeData(), whose own message needs it in captureMessage() on this same
    // thread.
    m_logMutex.lock();
    const int before = m_log.size();
    m_logMutex.unlock();
    QCOMPARE(client.writeData("abcde", size), qint64(-1));
    QMutexLocker lock(&m_logMutex);
    // Connector threads of earlier cases may still report as they end; only the
    // client's own lines count here.
    const QStringList lines = m_log.mid(before).filter(QRegularExpression(QStringLiteral("^RfcommClient::")));
    QCOMPARE(lines,
             logs ? QStringList{QStringLiteral("RfcommClient::writeData: Invalid data/data size")} : QStringList());
}

void TestRfcommClient::connectFailure_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused")
        << int(ECONNREFUSED)
        << QStringLiteral("WSAConnect error %1 (%2)").arg(ECONNREFUSED).arg(qt_error_string(ECONNREFUSED));
    // This error is expected in daily use: the client reports disconnected without a sigError. The
    // empty text tells connectFailure() so.
    QTest::newRow("scanner switched off") << int(EHOSTDOWN) << QString();
}

void TestRfcommClient::connectFailure()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    m_api->m_failWith = error;
    RfcommClient client(nullptr, m_api);
    QSignalSpy errors(&client, &RfcommClient::sigError);
    QSignalSpy connected(&client, &RfcommClient::connected);
    QSignalSpy disconnected(&client, &RfcommClient::disconnected);
    QVERIFY(client.connectTo("00123456789A", 1));
    // connectTo() has returned true by now, so the failure arrives later as disconnected, with or
    // without an error. sigError must have come by the time this wait ends.
    QVERIFY(disconnected.wait(5000));
    QCOMPARE(connected.count(), 0);
    QCOMPARE(errors.count(), text.isEmpty() ? 0 : 1);
    if (!text.isEmpty())
        QCOMPARE(client.errorString(), text);
}

void TestRfcommClient::closeWhileConnecting()
{
    m_api->m_blockConnect = true;
    auto client = std::make_unique<RfcommClient>(nullptr, m_api);
    QSignalSpy errors(client.get(), &RfcommClient::sigError);
    QSignalSpy connected(client.get(), &RfcommClient::connected);
    QSignalSpy disconnected(client.get(), &RfcommClient::disconnected);
    QVERIFY(client->connectTo("00123456789A", 1));
    QVERIFY(m_api->m_connectEntered.tryAcquire(1, 5000));

    client->close();
    // No event loop has run since close(), so disconnected must be emitted from within it and not
    // wait for the connector.
    QCOMPARE(disconnected.count(), 1);
    // The connector's late outcome must reach nobody, even once the client is gone.
    client.reset();
    QTRY_VERIFY(logged(QStringLiteral("WSAConnect terminated %1 RfcommConnector(").arg(ECONNABORTED)));
    // Delivers whatever the connector may still have queued, so that the zero counts below mean
    // something.
    QCoreApplication::processEvents();
    QCOMPARE(connected.count(), 0);
    QCOMPARE(errors.count(), 0);
}

// The second connectTo() comes without a close() in between. It must drop the first link, seen at
// the first peer, and carry new data to the second peer only.
void TestRfcommClient::clientIsReusable()
{
    RfcommClient client(nullptr, m_api);
    QLocalSocket* first = connectClient(client);
    QVERIFY(first);
    QLocalSocket* second = connectClient(client);
    QVERIFY(second);
    QTRY_COMPARE(first->state(), QLocalSocket::UnconnectedState);
    QCOMPARE(client.write("again"), qint64(5));
    QTRY_COMPARE(second->bytesAvailable(), qint64(5));
    QCOMPARE(second->readAll(), QByteArray("again"));
}

void TestRfcommClient::platformWithoutBluetoothFailsCleanly()
{
    // Without an api argument the client uses the platform's own sockets. Where the kernel can
    // create a Bluetooth socket, connectTo() succeeds and the case cannot be tested.
    RfcommClient client;
    QSignalSpy errors(&client, &RfcommClient::sigError);
    QSignalSpy disconnected(&client, &RfcommClient::disconnected);
    if (client.connectTo("00:12:34:56:78:9A", 1)) {
        client.close();
        QSKIP("this kernel offers Bluetooth sockets");
    }
    // Counted without running the event loop: a socket that cannot be created is reported inside
    // connectTo() itself, which returns false.
    QCOMPARE(errors.count(), 1);
    QVERIFY2(client.errorString().startsWith(QStringLiteral("WSASocket error %1 (").arg(EAFNOSUPPORT)),
             qPrintable(client.errorString()));
    QVERIFY(!client.isOpen());
    QCOMPARE(client.write("x", 1), qint64(-1));
}

// The moc output is included at the end because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestRfcommClient)
#include "tst_rfcommclient.moc"
