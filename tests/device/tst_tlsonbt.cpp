/*
 * Drives the TLS channel TlsOnBt through handshakes, data transfer, timeouts, restarts and key
 * loading, over TCP sockets on the loopback address. The peer is an openssl process, a listener
 * that stays silent, or a second channel in the same process. A handshake test sets the key,
 * attaches signal spies, calls start() on a connected socket and lets the event loop run until
 * sigConnected reports the outcome as a bool. The key file tests also call the text parser and the
 * file loader directly.
 */
#include "support/TlsTestPeers.h"

#include "device/TlsKey.h"
#include "device/TlsOnBt.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace TlsTestPeers;

namespace {
const QString kCbc = QStringLiteral("PSK-AES128-CBC-SHA");
const QString kCcm8 = QStringLiteral("PSK-AES128-CCM8");
} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot it is named after, which then runs once per row.
class TestTlsOnBt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startWithoutTransport();
    void clientAgainstOpenSsl_data();
    void clientAgainstOpenSsl();
    void wrongKeyFailsHandshake_data();
    void wrongKeyFailsHandshake();
    void serverAgainstOpenSsl();
    void silentPeerTimesOut();
    void restartTearsDownEarlierSession();
    void bulkBothWays();
    void keyFileText_data();
    void keyFileText();
    void missingKeyFileNamesItsPlace();
    void keyFileRefused_data();
    void keyFileRefused();
    void keyFileChosen();

private:
    // A TCP connection to port and a client channel started on it.
    bool startClient(QTcpSocket& socket, TlsOnBt& tls, quint16 port);
    static QByteArray readUntil(QProcess& process, const QByteArray& needle);

    // A member and not a local, so that cleanup() can stop the process even after a failed check
    // has left the test function early. QProcess refuses to start again while its earlier process
    // is running.
    QProcess m_openssl;
};

void TestTlsOnBt::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Morvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Zettik"));
}

void TestTlsOnBt::cleanup()
{
    stop(m_openssl);
}

bool TestTlsOnBt::startClient(QTcpSocket& socket, TlsOnBt& tls, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    // True means just that the handshake is under way: with a wrong key or a silent peer this
    // still returns true, and the failure comes later as sigConnected(false).
    return tls.start(&socket);
}

QByteArray TestTlsOnBt::readUntil(QProcess& process, const QByteArray& needle)
{
    QByteArray output = process.readAll();
    // 100 rounds of 50 ms give a limit of about 5 s. qWait keeps the event loop running, which the
    // channel needs to move its data, and appending to output finds a needle that was split
    // between two reads.
    for (int i = 0; i < 100 && !output.contains(needle); ++i) {
        QTest::qWait(50);
        output += process.readAll();
    }
    return output;
}

void TestTlsOnBt::startWithoutTransport()
{
    TlsOnBt tls(1);
    QSignalSpy connected(&tls, &TlsOnBt::sigConnected);
    QSignalSpy errors(&tls, &TlsOnBt::sigError);
    // A null transport is accepted and returns true, but nothing starts: neither signal fires and
    // the channel stays closed.
    QVERIFY(tls.start(nullptr));
    QCOMPARE(connected.count(), 0);
    QCOMPARE(errors.count(), 0);
    QVERIFY(!tls.isOpen());
}

void TestTlsOnBt::clientAgainstOpenSsl_data()
{
    QTest::addColumn<QString>("cipher");
    QTest::newRow("AES-128-CBC-SHA") << kCbc;
    QTest::newRow("AES-128-CCM-8") << kCcm8;
}

void TestTlsOnBt::clientAgainstOpenSsl()
{
    QFETCH(QString, cipher);
    const quint16 port = startServer(m_openssl, kKey, cipher);
    QVERIFY2(port, m_openssl.readAll().constData());

    QTcpSocket socket;
    // A child of the socket on the stack, so both go away together when a failed check returns
    // early.
    auto* tls = new TlsOnBt(1, &socket);
    tls->setPsk(kKey);
    // The spy has to exist before start(), or a signal sent during that call would go unrecorded.
    QSignalSpy connected(tls, &TlsOnBt::sigConnected);
    QVERIFY(startClient(socket, *tls, port));
    QVERIFY(connected.wait(10000));
    QCOMPARE(connected.first().first().toBool(), true);
    QVERIFY(tls->isOpen());

    QSignalSpy readyRead(tls, &QIODevice::readyRead);
    m_openssl.write("from the server\n");
    QTRY_VERIFY_WITH_TIMEOUT(tls->bytesAvailable() >= 16, 10000);
    QCOMPARE(tls->readAll(), QByteArray("from the server\n"));

    QCOMPARE(tls->write("from the client\n"), qint64(16));
    QVERIFY(readUntil(m_openssl, "from the client").contains("from the client"));
}

void TestTlsOnBt::wrongKeyFailsHandshake_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("another key") << kOtherKey;
    // The scanner holds at most 16 key bytes; a longer key must not be cut down to fit.
    QTest::newRow("the right key and one byte more") << kKey + QByteArray(1, '\x01');
}

void TestTlsOnBt::wrongKeyFailsHandshake()
{
    QFETCH(QByteArray, key);
    const quint16 port = startServer(m_openssl, kKey, kCbc);
    QVERIFY(port);
    QTcpSocket socket;
    auto* tls = new TlsOnBt(1, &socket);
    tls->setPsk(key);
    QSignalSpy connected(tls, &TlsOnBt::sigConnected);
    QSignalSpy errors(tls, &TlsOnBt::sigError);
    QVERIFY(startClient(socket, *tls, port));
    QVERIFY(connected.wait(10000));
    QCOMPARE(connected.first().first().toBool(), false);
    QCOMPARE(errors.count(), 1);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^TLS handshake error -[0-9a-f]+$")).match(tls->errorString()).hasMatch(),
        qPrintable(tls->errorString()));
    QVERIFY(!tls->isOpen());
}

void TestTlsOnBt::serverAgainstOpenSsl()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    m_openssl.setProcessChannelMode(QProcess::MergedChannels);
    m_openssl.start(QStringLiteral("openssl"), QStringList{QStringLiteral("s_client"), QStringLiteral("-connect"),
                                                           QStringLiteral("127.0.0.1:%1").arg(server.serverPort())}
                                                   << pskArguments(kKey, kCcm8));
    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket* socket = server.nextPendingConnection();
    auto* tls = new TlsOnBt(0, socket);
    tls->setPsk(kKey);
    QSignalSpy connected(tls, &TlsOnBt::sigConnected);
    QVERIFY(tls->start(socket));
    QVERIFY(connected.wait(10000));
    QCOMPARE(connected.first().first().toBool(), true);

    QCOMPARE(tls->write("to the client\n"), qint64(14));
    QVERIFY(readUntil(m_openssl, "to the client").contains("to the client"));
    m_openssl.write("to the server\n");
    QTRY_VERIFY_WITH_TIMEOUT(tls->bytesAvailable() >= 14, 10000);
    QCOMPARE(tls->readAll(), QByteArray("to the server\n"));
}

// The TCP connection itself succeeds, but nothing answers the client's first TLS message, so the
// deadline has to end the handshake.
void TestTlsOnBt::silentPeerTimesOut()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    auto* tls = new TlsOnBt(1, &socket);
    tls->setPsk(kKey);
    tls->setHandshakeTimeout(300);
    QSignalSpy connected(tls, &TlsOnBt::sigConnected);
    QSignalSpy errors(tls, &TlsOnBt::sigError);
    QVERIFY(startClient(socket, *tls, server.serverPort()));
    QVERIFY(connected.wait(5000));
    QCOMPARE(connected.first().first().toBool(), false);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(tls->errorString(), QStringLiteral("TLS handshake timeout"));
}

void TestTlsOnBt::restartTearsDownEarlierSession()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const quint16 port = startServer(m_openssl, kKey, kCbc);
    QVERIFY(port);

    QTcpSocket first;
    QTcpSocket second;
    // Declared after the sockets and so destroyed before them: the channel doesn't outlive a
    // transport it was started on.
    TlsOnBt tls(1);
    tls.setPsk(kKey);
    // The silent first session would expire after 500 ms. The 800 ms wait at the end outlasts
    // that, so a timer left over from it would show up as a second sigConnected.
    tls.setHandshakeTimeout(500);
    QSignalSpy connected(&tls, &TlsOnBt::sigConnected);
    QVERIFY(startClient(first, tls, silent.serverPort()));
    QVERIFY(startClient(second, tls, port));
    QVERIFY(connected.wait(10000));
    QCOMPARE(connected.first().first().toBool(), true);
    // The first session's deadline must not end the second one.
    QVERIFY(!connected.wait(800));
    QCOMPARE(connected.count(), 1);
    QVERIFY(tls.isOpen());
}

// Both ends live in one thread, so after the TCP connection is made, handshake and transfer depend
// on the QTRY macros to run the event loop.
void TestTlsOnBt::bulkBothWays()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket clientSocket;
    TlsOnBt client(1);
    client.setPsk(kKey);
    clientSocket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket* serverSocket = server.nextPendingConnection();
    QVERIFY(clientSocket.waitForConnected(5000));
    TlsOnBt serverEnd(0);
    serverEnd.setPsk(kKey);
    QSignalSpy clientUp(&client, &TlsOnBt::sigConnected);
    QSignalSpy serverUp(&serverEnd, &TlsOnBt::sigConnected);
    QVERIFY(serverEnd.start(serverSocket));
    QVERIFY(client.start(&clientSocket));
    QTRY_COMPARE_WITH_TIMEOUT(clientUp.count() + serverUp.count(), 2, 10000);
    QVERIFY(clientUp.first().first().toBool() && serverUp.first().first().toBool());

    // Larger than a TLS record, so both pumps have to cut and reassemble.
    QByteArray up(300000, Qt::Uninitialized);
    // 253 doesn't divide the 16384 bytes of a full TLS record (the remainder is 192), so a lost,
    // repeated or swapped record shifts the pattern and is noticed.
    for (int i = 0; i < up.size(); ++i)
        up[i] = static_cast<char>(i % 253);
    QByteArray down = up;
    std::reverse(down.begin(), down.end());
    QSignalSpy written(&client, &QIODevice::bytesWritten);
    // All 300000 bytes are accepted at once, before the event loop has run again, so the channel
    // must queue what it can't send yet.
    QCOMPARE(client.write(up), qint64(up.size()));
    QCOMPARE(serverEnd.write(down), qint64(down.size()));

    QByteArray atServer;
    QByteArray atClient;
    // The condition itself drains the channels each time it is tested. The client is read once the
    // server has everything, so until then its data has to wait in the channel.
    QTRY_VERIFY_WITH_TIMEOUT((atServer += serverEnd.readAll()).size() >= up.size() &&
                                 (atClient += client.readAll()).size() >= down.size(),
                             20000);
    QVERIFY(atServer == up);
    QVERIFY(atClient == down);
    // bytesWritten may come in several parts; their sum must be the plain size, without the
    // overhead of TLS records.
    qint64 reported = 0;
    for (const QList<QVariant>& args : written)
        reported += args.first().toLongLong();
    QCOMPARE(reported, qint64(up.size()));
}

void TestTlsOnBt::keyFileText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("plain") << QByteArray("0f1e2d3c4b5a69788796a5b4c3d2e1f0") << kKey;
    QTest::newRow("comments, spaces, line ends")
        << QByteArray("# development key\r\n0f1e 2d3c 4b5a 6978\n8796A5B4C3D2E1F0  # rest\n") << kKey;
    // 16 bytes is an upper bound: 4 digits give a valid 2-byte key, while the 34 digits further
    // down give 17 bytes and are refused. An empty key column stands for a refusal.
    QTest::newRow("short key") << QByteArray("abcd") << QByteArray::fromHex("abcd");
    QTest::newRow("odd digit count") << QByteArray("abc") << QByteArray();
    QTest::newRow("not hex") << QByteArray("0f1e2d3c4b5a69788796a5b4c3d2e1fg") << QByteArray();
    QTest::newRow("17 bytes") << QByteArray("0f1e2d3c4b5a69788796a5b4c3d2e1f0aa") << QByteArray();
    QTest::newRow("only a comment") << QByteArray("# nothing here\n") << QByteArray();
}

void TestTlsOnBt::keyFileText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QByteArray parsed;
    QCOMPARE(parseTlsKeyText(text, 16, &parsed), !key.isEmpty());
    if (!key.isEmpty())
        QCOMPARE(parsed, key);
}

void TestTlsOnBt::missingKeyFileNamesItsPlace()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Config/TlsKey.hex"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    TlsOnBt tls(1);
    tls.setKeyFile(path);
    QSignalSpy errors(&tls, &TlsOnBt::sigError);
    QSignalSpy connected(&tls, &TlsOnBt::sigConnected);
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket.waitForConnected(5000));
    // Without a key, start() itself fails: it returns false with one sigError and no sigConnected,
    // unlike a failed handshake.
    QVERIFY(!tls.start(&socket));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(connected.count(), 0);
    QCOMPARE(tls.errorString(), QStringLiteral("TLS key file missing: expected at %1").arg(path));
}

void TestTlsOnBt::keyFileRefused_data()
{
    QTest::addColumn<QString>("kind"); // "file", "fifo" or "folder"
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("error");
    QTest::newRow("owner only") << "file" << 0600 << QString();
    QTest::newRow("read-only for the owner") << "file" << 0400 << QString();
    // The modes are octal: 0640 adds read for the group, 0604 read for others, 0620 and 0602 the
    // matching write bits. One such bit is enough to refuse the file.
    QTest::newRow("group may read") << "file" << 0640 << "is readable by other users and is not used";
    QTest::newRow("others may read") << "file" << 0604 << "is readable by other users and is not used";
    QTest::newRow("group may write") << "file" << 0620 << "is writable by other users and is not used";
    QTest::newRow("others may write") << "file" << 0602 << "is writable by other users and is not used";
    // Opening a FIFO once waited for a writer, on the main thread, for good.
    QTest::newRow("FIFO") << "fifo" << 0600 << "is not a regular file and is not used";
    QTest::newRow("folder") << "folder" << 0700 << "is not a regular file and is not used";
}

void TestTlsOnBt::keyFileRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key.hex"));
    const QByteArray name = QFile::encodeName(path);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), mode_t(mode)), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kKey.toHex() + "\n");
        file.close();
        // Set after writing and closing, so that 0400 can't get in the way of the write, and by
        // chmod, whose result the umask doesn't alter.
        QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    }
    // Should the open wait for a writer after all, one comes, so that the
    // test fails on its result instead of hanging.
    std::atomic<bool> done{false};
    // Becomes true if the writer thread had to step in, that is, if the load was still running
    // after about 5 s.
    std::atomic<bool> unblocked{false};
    // The thread uses locals by reference, so nothing may return before join(). An early return
    // would also destroy a joinable std::thread, which ends the process; all checks therefore
    // follow the join.
    std::thread writer([&] {
        for (int i = 0; i < 50 && !done; ++i)
            QThread::msleep(100);
        while (!done) {
            // O_NONBLOCK makes opening a FIFO without a reader fail at once, so this thread can't
            // hang. With a reader waiting, the open succeeds and releases that reader.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                unblocked = true;
                ::close(fd);
            }
            QThread::msleep(100);
        }
    });
    QByteArray key;
    QString reported;
    const bool loaded = loadTlsKeyFile(path, &key, &reported);
    done = true;
    writer.join();
    QVERIFY(!unblocked);
    QCOMPARE(loaded, error.isEmpty());
    if (loaded) {
        QCOMPARE(key, kKey);
    } else {
        QVERIFY2(reported.contains(error), qPrintable(reported));
        QVERIFY(reported.contains(path));
    }
}

void TestTlsOnBt::keyFileChosen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key.hex"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# Development key for tests\n" + kKey.toHex() + "\n");
    file.close();
    // The loader refuses files that others can read, and a usual umask leaves new files readable,
    // so the mode is cut to owner read and write.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    const quint16 port = startServer(m_openssl, kKey, kCbc);
    QVERIFY(port);
    QTcpSocket socket;
    TlsOnBt tls(1);
    // setPsk isn't called here, so a successful handshake shows that the key came from this file.
    tls.setKeyFile(path);
    QSignalSpy connected(&tls, &TlsOnBt::sigConnected);
    QVERIFY(startClient(socket, tls, port));
    QVERIFY(connected.wait(10000));
    QCOMPARE(connected.first().first().toBool(), true);
}

QTEST_GUILESS_MAIN(TestTlsOnBt)
#include "tst_tlsonbt.moc"
