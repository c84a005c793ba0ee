/*
 * Drives a ZettikDevice directly, without the application core, against a simulator process on
 * loopback TCP. Most tests give the simulator its values on the command line, connect through
 * connectTo(), send requests and then look for those values in the DeviceSignalLog and in the
 * simulator's own output. Replies arrive through the event loop, so they are waited for, not read
 * straight after sending. The last test needs no device: it checks that the simulator refuses to
 * start with an unusable key.
 */
#include "support/DeviceSignalLog.h"
#include "support/SimProcess.h"

#include "device/DeviceMessages.h"
#include "device/ZettikDevice.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kConnectTimeoutMs = 15000;
constexpr int kReplyTimeoutMs = 5000;
// managementExchange() reads the replies by their position in this list, so moving an entry means
// moving its checks as well.
const QList<quint16> kConnectRequests = {MsgFwVersion, MsgSelectedCommIntf, MsgBtAddress,  MsgBtPort,
                                         MsgTcpPort,   MsgDeviceName,       MsgWifiStatus, MsgBatteryCapacity};
} // namespace

// The device object against the simulator over loopback TCP: the real link,
// the real send path and a real peer.
class TestZettikDeviceSim : public QObject
{
    Q_OBJECT

private slots:
    void managementExchange();
    void wifiRequests();
    void scanFromPicture();
    void tlsConnection();
    // Qt Test finds this by its name and runs badKeyIsRefused() once for each row it adds.
    void badKeyIsRefused_data();
    void badKeyIsRefused();

private:
    bool connectTo(ZettikDevice& device, SimProcess& sim, bool tls = false);
};

// False when the simulator has no port, when no connection comes in time, or when the link
// reported is not 3, the number for TCP. A key for TLS must be set by the caller beforehand, as
// listening starts in here.
bool TestZettikDeviceSim::connectTo(ZettikDevice& device, SimProcess& sim, bool tls)
{
    const quint16 port = sim.port();
    if (port == 0) {
        return false;
    }
    // Created before listening starts, so that the signal cannot be missed.
    QSignalSpy connected(&device, &ZettikDevice::sigConnected);
    device.onUseTls(tls);
    device.onUseLinkType(LinkType::Tcp);
    device.onSetTcpAddress("127.0.0.1", port);
    device.startListening();
    return connected.wait(kConnectTimeoutMs) && connected.last().at(0).toInt() == 3;
}

void TestZettikDeviceSim::managementExchange()
{
    SimProcess sim({"--fw", "1.2.300", "--battery", "100", "--name", "Desk", "--interface", "1", "--wifi-ssid",
                    "Caf\xc3\xa9", "--wifi-connected", "0"});
    ZettikDevice device;
    DeviceSignalLog log(&device);
    QVERIFY(connectTo(device, sim));

    // All eight go out without waiting for a reply in between, so this also covers replies that
    // have to be matched to requests in a row.
    for (quint16 type : kConnectRequests) {
        device.onSend(type);
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.messages.size(), kConnectRequests.size(), kReplyTimeoutMs);
    QStringList received;
    // The log holds info lines as well; only the message lines show the order of the replies.
    for (const QString& line : log.lines) {
        if (line.startsWith("message ")) {
            received << line;
        }
    }
    QCOMPARE(received, QStringList({"message 1401", "message 1303", "message 1315", "message 1316", "message 1317",
                                    "message 1312", "message 1404", "message 1402"}));
    QCOMPARE(log.messages.at(0).value<ZettikDevice::FwVersion>(), (ZettikDevice::FwVersion{1, 2, 300}));
    QCOMPARE(log.messages.at(1).value<quint8>(), quint8(1));
    QCOMPARE(log.messages.at(2).value<quint64>(), quint64(0x001122AABBCC));
    QCOMPARE(log.messages.at(3).value<quint8>(), quint8(1));
    QCOMPARE(log.messages.at(4).value<quint16>(), quint16(9000));
    // The explicit length keeps the closing zero byte in the comparison; without it the array
    // would end after "Desk".
    QCOMPARE(log.messages.at(5).toByteArray(), QByteArray("Desk\0", 5));
    // The message carries the name as UTF-8 bytes, while the info line below shows it decoded.
    QCOMPARE(log.messages.at(6).value<ZettikDevice::WifiStat>(), (ZettikDevice::WifiStat{"Caf\xc3\xa9", false}));
    QCOMPARE(log.messages.at(7).value<quint8>(), quint8(100));
    QVERIFY(log.lines.contains("info Device firmware version 1.2.300"));
    QVERIFY(log.lines.contains("info Wifi Disconnected, SSID: Caf\u00e9"));

    // The simulator saw the requests in the order they were sent, each with an empty payload.
    int at = 0;
    for (quint16 type : kConnectRequests) {
        // Starting again at the line just found does no harm here: the types differ, so that line
        // cannot match the next request.
        at =
            sim.waitForLine(QStringLiteral("^RX 0x%1 0 bytes").arg(type, 4, 16, QLatin1Char('0')), kReplyTimeoutMs, at);
        QVERIFY2(at >= 0, qPrintable(sim.lines.join('\n')));
    }
    // The trace shows the start 60657474, the type 1402 and a length of zero, and must hold this
    // request exactly once.
    QCOMPARE(log.traffic.filter(QRegularExpression("^TX:\\d+:60657474140200000000$")).size(), 1);
}

void TestZettikDeviceSim::wifiRequests()
{
    // Lab is given twice on purpose of the check below: the device must report two networks, not
    // three.
    SimProcess sim({"--access-points", "Lab,Lab,Guest", "--select-status", "5"});
    ZettikDevice device;
    DeviceSignalLog log(&device);
    QVERIFY(connectTo(device, sim));

    device.onSend(MsgAccessPoints);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains("info 2 access points found:\nLab\nGuest"), kReplyTimeoutMs);
    QCOMPARE(log.messages.last().value<QByteArrayList>(), QByteArrayList({"Lab", "Guest"}));

    // The payload is one byte with the value 2; the simulator answers with the status 5 given
    // above, which must surface as an error.
    device.onSend(MsgSelectCommIntf, QByteArray(1, 2));
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains("error Selection comm. intf. failure 5"), kReplyTimeoutMs);

    // Emptied so that the traffic holds nothing but the next message.
    log.clear();
    device.onConnectToAp("Lab", "s3cret-key");
    QVERIFY(sim.waitForLine("^RX 0x120d 16 bytes ssid Lab$") >= 0);
    // The key never reaches the trace or the simulator's log.
    QCOMPARE(log.traffic.size(), 1);
    // The length 00000010 is hexadecimal for the 16 bytes the simulator logs; the payload itself
    // is shown as dots.
    QVERIFY2(QRegularExpression("^TX:\\d+:60657474120D00000010\\.\\.\\.$").match(log.traffic.at(0)).hasMatch(),
             qPrintable(log.traffic.at(0)));
    QVERIFY(!sim.lines.join('\n').contains("s3cret"));

    device.onSetStatIp("192.168.1.20", "255.255.255.0");
    QVERIFY(sim.waitForLine("^RX 0x1210 8 bytes C0A80114FFFFFF00$") >= 0);
    device.onSend(MsgStaticIp);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains("info Device static IP address: 192.168.1.20 / 255.255.255.0"),
                             kReplyTimeoutMs);

    device.onSend(0x4321);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains("info Generic error reply to request type 0x4321"), kReplyTimeoutMs);
}

void TestZettikDeviceSim::scanFromPicture()
{
    QTemporaryDir dir;
    QImage picture(700, 96, QImage::Format_Grayscale8);
    picture.fill(255);
    // One-pixel bars at columns 10, 19, 28 and so on, in rows 30 to 59, so black and white lie
    // side by side.
    for (int x = 10; x < 690; x += 9) {
        for (int y = 30; y < 60; ++y) {
            picture.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    const QString path = dir.filePath("slip.png");
    QVERIFY(picture.save(path));

    SimProcess sim({"--scan", path, "--frame-ms", "5"});
    ZettikDevice device;
    DeviceSignalLog log(&device);
    QVERIFY(connectTo(device, sim));
    sim.command("scan");
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains("scan false"), kReplyTimeoutMs);
    const QStringList scan = log.lines.filter(QRegularExpression("^(scan|image|preview)"));
    // 700 columns in 320-wide windows advancing by 120: 0, 120, 240, 360, 380.
    QCOMPARE(scan, QStringList({"scan true", "image 320x96", "image 320x96", "image 320x96", "image 320x96",
                                "image 320x96", "scan false"}));
    // Row 30, column 10 of a 320-wide frame is byte 9610. The first window starts at column 0, so
    // it is also column 10 of the picture: black there, white one further.
    QCOMPARE(log.images.at(0).data.at(30 * 320 + 10), char(0));
    QCOMPARE(log.images.at(0).data.at(30 * 320 + 11), char(0xFF));
}

void TestZettikDeviceSim::tlsConnection()
{
    // Written as the key file holds it: hexadecimal digits.
    SimProcess sim({"--tls", "--psk", "00112233445566778899AABBCCDDEEFF", "--battery", "42"});
    ZettikDevice device;
    DeviceSignalLog log(&device);
    // The same 16 bytes as the simulator's key; the case of the digits makes no difference.
    device.onSetPsk(QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    QVERIFY(connectTo(device, sim, true));
    device.onSend(MsgBatteryCapacity);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains("info Battery capacity 42"), kReplyTimeoutMs);
}

void TestZettikDeviceSim::badKeyIsRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("text") << "shared test key";
    QTest::newRow("odd number of digits") << "0011223";
    // 34 digits are 17 bytes, one more than the 16 allowed.
    QTest::newRow("longer than the device holds") << QString(34, 'a');
}

void TestZettikDeviceSim::badKeyIsRefused()
{
    QFETCH(QString, key);
    // Started as a plain process because here it has to end by itself, with exit code 2, instead
    // of giving a port.
    QProcess sim;
    sim.start(qEnvironmentVariable("ZETTIK_BIN_DIR", QStringLiteral(".")) + "/zettik-sim",
              {"--port", "0", "--tls", "--psk", key});
    QVERIFY(sim.waitForFinished(kReplyTimeoutMs));
    QCOMPARE(sim.exitCode(), 2);
    const QByteArray err = sim.readAllStandardError();
    QVERIFY2(err.contains("--psk wants the key as the key file holds it: 1 to 16 bytes in hexadecimal digits"),
             err.constData());
    // The refusal must not repeat the key in its message.
    QVERIFY(!err.contains(key.toUtf8()));
}

QTEST_GUILESS_MAIN(TestZettikDeviceSim)
#include "tst_zettikdevicesim.moc"
