/*
 * Runs a complete AppCore against a simulator process over loopback TCP and checks both ends: what
 * the core reports and what the simulator logs as received. Each test starts the simulator, takes
 * its port, writes that port to the settings and only then builds the core. Simulator log
 * positions are noted before a scan, so that later searches skip older lines. The second test
 * works out the keystrokes it expects by running the same software script on an engine of its own.
 */
#include "support/HostileFrames.h"
#include "support/SimProcess.h"

#include "app/AppCore.h"
#include "output/KeyEventText.h"
#include "output/ParamEngine.h"
#include "output/ResultOutput.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kConnectTimeoutMs = 20000;
constexpr int kReplyTimeoutMs = 5000;
// Generous: a scan takes well under a second; a stalled pipeline took a minute.
constexpr int kScanTimeoutMs = 20000;
constexpr char kSoftware[] = "Kontorix Finanz";

// With ZETTIK_SOURCE_DIR unset the path becomes "/" plus the relative part, so opening the file
// fails.
QString sourcePath(const QString& relative)
{
    return qEnvironmentVariable("ZETTIK_SOURCE_DIR") + '/' + relative;
}

// Needs the organisation and application names from initTestCase(), since they select the store
// that QSettings opens and clear() empties. The port differs for each simulator, so this is called
// again in each test.
void useSimulator(quint16 port)
{
    QSettings settings;
    settings.clear();
    settings.setValue("Device/Transport", 3);
    settings.setValue("Device/HostName", "127.0.0.1");
    settings.setValue("Device/TcpPort", port);
    settings.setValue("Debug/UseTls", false);
    // The first test counts log lines that start with DevCom, so logging is switched on here.
    settings.setValue("Debug/DoLogging", true);
    settings.setValue("Debug/DevComLog", true);
    settings.setValue("Softwares/Selected", kSoftware);
    settings.sync();
}

// What the software's script types for a QR bill with this payload.
QString typedForQrBill(const QString& payload)
{
    // A separate engine, so these events do not mix with those of a running core. An empty result
    // means the software could not be loaded; the caller checks for that, or an empty expectation
    // could match a core that typed nothing.
    ParamEngine engine;
    QList<KeyEvent> events;
    QObject::connect(&engine, &ParamEngine::emitKeyEvent, [&events](int kind, int load) {
        events.append({kind, load});
    });
    if (ResultOutput::loadSoftware(engine, kSoftware, sourcePath("data/ZkPenConfig.cci").toUtf8()) !=
        ParamEngine::LoadResult::Loaded)
        return QString();
    ResultOutput::run(engine, ResultOutput::QrCodeSucc, payload);
    return typedText(events);
}

// At file scope because a Qt message handler is a plain function and cannot carry a capture.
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
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
    }

    void managementAndScanOverSimulator()
    {
        QTemporaryDir dir;
        // As high as the frames counted below (96 rows), so just the width decides how many
        // windows a scan gives.
        QImage picture(500, 96, QImage::Format_Grayscale8);
        picture.fill(255);
        const QString path = dir.filePath("band.png");
        QVERIFY(picture.save(path));

        SimProcess sim({"--fw", "2.7.1234", "--battery", "64", "--scan", path, "--frame-ms", "5"});
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        useSimulator(port);

        // Installed before the core exists and removed after the inner block has destroyed it, so
        // messages from its start and its end are collected too.
        qInstallMessageHandler(collect);
        {
            AppCore core;
            QSignalSpy connection(&core, &AppCore::sigConnStatChanged);
            QVERIFY(connection.wait(kConnectTimeoutMs));
            QCOMPARE(int(core.connectionStatus()), 3);

            // The eight requests after a connection, in this order, each with an empty payload.
            int at = sim.waitForLine("^host attached$");
            for (const char* type : {"1401", "1303", "1315", "1316", "1317", "1312", "1404", "1402"}) {
                // Searching from one line past the previous hit is what proves the order: a 1303
                // logged before the 1401 would not be found.
                at = sim.waitForLine(QStringLiteral("^RX 0x%1 0 bytes").arg(type), kReplyTimeoutMs, at + 1);
                QVERIFY2(at >= 0, qPrintable(sim.lines.join('\n')));
            }
            QTRY_COMPARE_WITH_TIMEOUT(core.firmwareVersion(), QByteArray("2.7.1234"), kReplyTimeoutMs);
            QTRY_COMPARE_WITH_TIMEOUT(int(core.batteryStatus()), 64, kReplyTimeoutMs);
            QTRY_COMPARE_WITH_TIMEOUT(core.selectedWifiNetwork(), QString("Office"), kReplyTimeoutMs);

            core.findAccessPoints();
            QTRY_COMPARE_WITH_TIMEOUT(core.accessPoints(), QStringList({"Office", "Guest", "Lab"}), kReplyTimeoutMs);

            sim.command("scan");
            // The release line ends the scan, so the counts of presses and frames below are taken
            // after it.
            QTRY_VERIFY_WITH_TIMEOUT(!s_log.filter(QRegularExpression("^DevCom .?Scan button released")).isEmpty(),
                                     kReplyTimeoutMs);
            QCOMPARE(s_log.filter(QRegularExpression("^DevCom .?Scan button pressed")).size(), 1);
            // 500 columns in 320-wide windows advancing by 120: 0, 120, 180.
            QCOMPARE(s_log.filter(QRegularExpression("^DevCom .?MRV RLE frame received, 320 x 96 pixels")).size(), 3);

            // A scan that gave nothing still answers the device, with the negative feedback.
            const int before = sim.lines.size();
            // Direct calls run both slots to their end on this thread, so the scan has started
            // before its empty result comes in.
            QVERIFY(QMetaObject::invokeMethod(&core, "onScan", Qt::DirectConnection, Q_ARG(bool, true)));
            QVERIFY(QMetaObject::invokeMethod(&core, "onResult", Qt::DirectConnection, Q_ARG(ByteImage, ByteImage()),
                                              Q_ARG(ScanResults, ScanResults())));
            QVERIFY2(sim.waitForLine("^RX 0x0033 1 bytes 01", kReplyTimeoutMs, before) >= 0,
                     qPrintable(sim.lines.join('\n')));
        }
        qInstallMessageHandler(nullptr);
    }

    // A scanner, or a peer on the link, that sends the same frame of the
    // canvas's size 200 times in a few kilobytes: the scan ends failed at
    // once, and a QR bill scanned right after it is read and typed, each scan
    // answered with its own feedback.
    void floodOfLargeFramesLeavesNextScanRead()
    {
        QTemporaryDir dir;
        const QString flood = dir.filePath("flood.zkscan");
        QFile file(flood);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(HostileFrames::mrvStillRecording(200, 4000, 1000));
        // Closed before the simulator is given the path, so that the whole recording is on disk.
        file.close();
        QFile truthFile(sourcePath("tests/corpus/qr-002.truth.json"));
        QVERIFY(truthFile.open(QIODevice::ReadOnly));
        const QString expected =
            typedForQrBill(QJsonDocument::fromJson(truthFile.readAll()).object().value("text").toString());
        QVERIFY(!expected.isEmpty());

        SimProcess sim({"--scan", flood});
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        useSimulator(port);
        AppCore core(nullptr, qEnvironmentVariable("ZETTIK_BIN_DIR"));
        QList<KeyEvent> keys;
        // Taps the engine inside the core; the events have the same form as those typedForQrBill()
        // collects, so both can be compared as text.
        connect(core.findChild<ParamEngine*>(), &ParamEngine::emitKeyEvent, [&keys](int kind, int load) {
            keys.append({kind, load});
        });
        QSignalSpy connection(&core, &AppCore::sigConnStatChanged);
        QVERIFY(connection.wait(kConnectTimeoutMs));
        // 0x1402 is the last of the eight requests sent after a connection, so that exchange is
        // over before the scans begin.
        QVERIFY(sim.waitForLine("^RX 0x1402 ", kReplyTimeoutMs) >= 0);

        const int before = sim.lines.size();
        sim.command("scan");
        QVERIFY(sim.waitForLine("^scan sent$", kScanTimeoutMs, before) >= 0);
        sim.command("scan " + sourcePath("tests/corpus/qr-002.zkscan").toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(sim.lines.mid(before).filter(QRegularExpression("^RX 0x0033 ")).size(), 2,
                                  kScanTimeoutMs);
        // The order ties each answer to its scan: 01 for the flood, 00 for the bill that was read.
        QCOMPARE(sim.lines.mid(before).filter(QRegularExpression("^RX 0x0033 ")),
                 (QStringList{"RX 0x0033 1 bytes 01", "RX 0x0033 1 bytes 00"}));
        QTRY_COMPARE_WITH_TIMEOUT(typedText(keys), expected, kReplyTimeoutMs);
    }
};

QTEST_MAIN(TestZettikDeviceAppCore)
#include "tst_zettikdeviceappcore.moc"
