/*
 * Runs the application core against a simulator process and follows one session: connection, the
 * management requests after it, an access point search, a scan and the feedback sent at its end.
 * The settings go in before the core is constructed, because they tell it which address and port
 * to connect to. Results are checked from three sides: the core's own getters, the lines printed
 * by the simulator and the log text gathered by a Qt message handler.
 */
#include "support/SimProcess.h"

#include "app/AppCore.h"

#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kConnectTimeoutMs = 20000;
constexpr int kReplyTimeoutMs = 5000;

QStringList s_log;
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    s_log.append(text);
}
} // namespace

// The application core with its device object on the device thread, talking
// to the simulator over loopback TCP.
class TestZettikDeviceAppCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A default-constructed QSettings derives its storage place from these two names, so they
        // have to be set before the test creates one.
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
    }

    void managementAndScanOverSimulator()
    {
        QTemporaryDir dir;
        QImage picture(500, 96, QImage::Format_Grayscale8);
        picture.fill(255);
        const QString path = dir.filePath("band.png");
        QVERIFY(picture.save(path));

        SimProcess sim({"--fw", "2.7.1234", "--battery", "64", "--scan", path, "--frame-ms", "5"});
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        QSettings settings;
        // Values left from an earlier run would otherwise mix with the ones set below.
        settings.clear();
        settings.setValue("Device/Transport", 3);
        settings.setValue("Device/HostName", "127.0.0.1");
        settings.setValue("Device/TcpPort", port);
        settings.setValue("Debug/UseTls", false);
        settings.setValue("Debug/DoLogging", true);
        settings.setValue("Debug/DevComLog", true);
        settings.sync();

        // Installed before the core exists and removed after the block has destroyed it, so
        // messages from its construction and destruction are collected as well.
        qInstallMessageHandler(collect);
        {
            AppCore core;
            QSignalSpy connection(&core, &AppCore::sigConnStatChanged);
            QVERIFY(connection.wait(kConnectTimeoutMs));
            // 3 is the number stored above as Device/Transport.
            QCOMPARE(int(core.connectionStatus()), 3);

            // The eight requests after a connection, in this order, each with an empty payload.
            int at = sim.waitForLine("^host attached$");
            for (const char* type : {"1401", "1303", "1315", "1316", "1317", "1312", "1404", "1402"}) {
                // Searching from at + 1 skips the line found for the previous request, which turns
                // eight waits into a check of their order.
                at = sim.waitForLine(QStringLiteral("^RX 0x%1 0 bytes").arg(type), kReplyTimeoutMs, at + 1);
                QVERIFY2(at >= 0, qPrintable(sim.lines.join('\n')));
            }
            QTRY_COMPARE_WITH_TIMEOUT(core.firmwareVersion(), QByteArray("2.7.1234"), kReplyTimeoutMs);
            QTRY_COMPARE_WITH_TIMEOUT(int(core.batteryStatus()), 64, kReplyTimeoutMs);
            QTRY_COMPARE_WITH_TIMEOUT(core.selectedWifiNetwork(), QString("Office"), kReplyTimeoutMs);

            core.findAccessPoints();
            QTRY_COMPARE_WITH_TIMEOUT(core.accessPoints(), QStringList({"Office", "Guest", "Lab"}), kReplyTimeoutMs);

            sim.command("scan");
            QTRY_VERIFY_WITH_TIMEOUT(!s_log.filter(QRegularExpression("^DevCom .?Scan button released")).isEmpty(),
                                     kReplyTimeoutMs);
            QCOMPARE(s_log.filter(QRegularExpression("^DevCom .?Scan button pressed")).size(), 1);
            // 500 columns in 320-wide windows advancing by 120: 0, 120, 180.
            QCOMPARE(s_log.filter(QRegularExpression("^DevCom .?MRV RLE frame received, 320 x 96 pixels")).size(), 3);

            // A scan that gave nothing still answers the device, with the negative feedback.
            const int before = sim.lines.size();
            // Calling the slots by name works even if they are not public, and the direct
            // connection runs them before invokeMethod returns.
            QVERIFY(QMetaObject::invokeMethod(&core, "onScan", Qt::DirectConnection, Q_ARG(bool, true)));
            QVERIFY(QMetaObject::invokeMethod(&core, "onResult", Qt::DirectConnection, Q_ARG(ByteImage, ByteImage()),
                                              Q_ARG(ScanResults, ScanResults())));
            QVERIFY2(sim.waitForLine("^RX 0x0033 1 bytes 01", kReplyTimeoutMs, before) >= 0,
                     qPrintable(sim.lines.join('\n')));
        }
        qInstallMessageHandler(nullptr);
    }
};

QTEST_MAIN(TestZettikDeviceAppCore)
#include "tst_zettikdeviceappcore.moc"
