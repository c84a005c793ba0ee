// The whole chain with real parts: the scanner simulator sends recorded scans
// over TCP to the application, which reads them and types the selected
// software's output into a text field of this test on a private X server with
// the Swiss layout.
#include "support/AppOnXvfb.h"
#include "support/SimProcess.h"
#include "support/XvfbTestMain.h"

#include <QScopeGuard>
#include <QtTest>

namespace {

constexpr int kAppStartTimeoutMs = AppOnXvfb::kStartTimeoutMs;
constexpr int kScanTimeoutMs = 90000;
// Frames this far apart keep the preview open well after the first frame is
// read, and still come within its two-second watchdog.
constexpr int kSlowFrameMs = 1200;

const char kSoftware[] = "Kontorix Finanz";
const char kFeedbackOk[] = "^RX 0x0033 1 bytes 00$";

XvfbServer g_server;
QByteArray g_display;

QStringList lines(const QByteArray& text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void scanEndsAsTypedText_data();
    void scanEndsAsTypedText();

private:
    QString expectedOutput(const QString& truthName) const;
    void startApp(bool preview);

    AppOnXvfb m_app;
    quint16 m_port = 0;
};

// What the selected software's script types for a slip's true content (a
// truth file of the corpus).
QString TestEndToEnd::expectedOutput(const QString& truthName) const
{
    const QJsonObject truth = AppOnXvfb::truth(truthName);
    const qint8 result = truth.value("kind").toString() == "qr" ? ResultOutput::QrCodeSucc : ResultOutput::CodelineSucc;
    return AppOnXvfb::typedFor(kSoftware, result, truth.value("text").toString());
}

void TestEndToEnd::initTestCase()
{
    QVERIFY(m_app.setUp(g_display));
    m_port = AppOnXvfb::freeTcpPort();
    QVERIFY(m_port != 0);
}

// Each scan gets an application of its own: the device's answers rewrite the
// stored address, and a lost TCP connection is not tried again while no
// Bluetooth address is set.
void TestEndToEnd::startApp(bool preview)
{
    QVERIFY(m_app.setTcpDevice(m_port, kSoftware, false, preview));
    QVERIFY(m_app.start(kSoftware));
}

void TestEndToEnd::cleanup()
{
    m_app.stop();
}

void TestEndToEnd::scanEndsAsTypedText_data()
{
    QTest::addColumn<QString>("scan");  // what the simulator sends
    QTest::addColumn<QString>("truth"); // the slip it shows
    QTest::addColumn<QStringList>("pacing");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<bool>("readDuringScan");

    const QString codeline = "tests/corpus/codeline-006.zkscan";
    const QString qrBill = "tests/corpus/qr-002.zkscan";
    // The same QR bill as a picture whose first frame holds the whole code,
    // sent slowly: it is read while the scan and its preview still run. (The
    // code of qr-002's payload, level M, 4-pixel modules, on a white strip of
    // 560 x 320 pixels, made with Python's qrcode.)
    const QString qrFirstFrame = "tests/e2e/data/qr-bill-one-frame.png";
    const QStringList slow{"--frame-ms", QString::number(kSlowFrameMs)};
    QTest::newRow("code line") << codeline << "codeline-006" << QStringList() << false << false;
    QTest::newRow("QR bill") << qrBill << "qr-002" << QStringList() << false << false;
    QTest::newRow("code line, preview") << codeline << "codeline-006" << QStringList() << true << false;
    QTest::newRow("QR bill read during the scan, preview") << qrFirstFrame << "qr-002" << slow << true << true;
}

void TestEndToEnd::scanEndsAsTypedText()
{
    QFETCH(QString, scan);
    QFETCH(QString, truth);
    QFETCH(QStringList, pacing);
    QFETCH(bool, preview);
    QFETCH(bool, readDuringScan);

    QPlainTextEdit* field = m_app.field();
    const QString expected = expectedOutput(truth);
    QVERIFY(!expected.isEmpty());

    SimProcess sim(QStringList{"--port", QString::number(m_port), "--scan", AppOnXvfb::sourcePath(scan)} + pacing);
    QVERIFY(sim.port() == m_port);
    startApp(preview);
    if (QTest::currentTestFailed())
        return;
    const int attached = sim.waitForLine("^host attached$", kAppStartTimeoutMs);
    QVERIFY2(attached >= 0, "the application did not connect to the simulator");
    QVERIFY(sim.waitForLine(AppOnXvfb::kLastRequestLine, kAppStartTimeoutMs, attached) >= 0);

    field->clear();
    m_app.focusField();
    // Whether the preview had closed when the first key arrived.
    bool sawText = false;
    bool closedBeforeText = false;
    const qint64 logStart = m_app.logSize();
    const QMetaObject::Connection watch = connect(field, &QPlainTextEdit::textChanged, this, [&] {
        if (sawText || field->toPlainText().isEmpty())
            return;
        sawText = true;
        closedBeforeText = m_app.logSince(logStart).contains("INF: PreviewDlg::close");
    });
    const auto unwatch = qScopeGuard([&] {
        disconnect(watch);
        if (QTest::currentTestFailed())
            qWarning().noquote() << "Application log:\n"
                                 << m_app.logSince(logStart) << "Simulator:\n"
                                 << sim.lines.join('\n');
    });
    const int scanStart = sim.lines.size();
    sim.command("scan");

    QTRY_COMPARE_WITH_TIMEOUT(field->toPlainText(), expected, kScanTimeoutMs);
    const int feedback = sim.waitForLine(kFeedbackOk, kScanTimeoutMs, scanStart);
    QVERIFY2(feedback >= 0, "the simulator received no positive scan feedback");
    QVERIFY(sim.waitForLine("^scan sent$", kScanTimeoutMs, scanStart) >= 0);
    // One feedback per scan.
    QCOMPARE(sim.waitForLine("^RX 0x0033 ", 0, feedback + 1), -1);

    const QStringList log = lines(m_app.logSince(logStart));
    for (const char* fault : {"invalid code line", "no payment software selected", "invalid CCI file"})
        QVERIFY2(log.filter(QLatin1String(fault)).isEmpty(), fault);
    if (!preview) {
        QVERIFY(log.contains("INF: checkForResult true false 0"));
        QVERIFY(log.filter("PreviewDlg").isEmpty());
        return;
    }
    QVERIFY(log.contains("INF: PreviewDlg::show"));
    QVERIFY(closedBeforeText);
    if (readDuringScan) {
        // The result waited for the preview to close.
        const int pending = log.indexOf("INF: checkForResult true true 0");
        QVERIFY(pending >= 0);
        QVERIFY(log.indexOf("INF: checkForResult false false 1") > pending);
    } else {
        // The result came after the preview closed and was output at once.
        const int closed = log.indexOf("INF: checkForResult false false 0");
        QVERIFY(closed >= 0);
        QVERIFY(log.indexOf("INF: checkForResult true false 0") > closed);
    }
}

int main(int argc, char** argv)
{
    return runTestOnXvfb<TestEndToEnd>(argc, argv, g_server, g_display);
}

#include "tst_endtoend.moc"
