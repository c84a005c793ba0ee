// The whole chain with real parts: the scanner simulator sends recorded scans
// over TCP to the application, which reads them and types the selected
// software's output into a text field of this test on a private X server with
// the Swiss layout.
#include "output/KeyEventText.h"
#include "output/ParamEngine.h"
#include "support/SimProcess.h"
#include "support/XvfbTestMain.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

#include <sys/stat.h>

namespace {

// Generous: the machine running the tests may be busy with other builds.
constexpr int kAppStartTimeoutMs = 90000;
constexpr int kScanTimeoutMs = 90000;
constexpr int kStopTimeoutMs = 15000;
// Frames this far apart keep the preview open well after the first frame is
// read, and still come within its two-second watchdog.
constexpr int kSlowFrameMs = 1200;
// Where the pointer rests: inside the text field, away from the centred
// splash screen and preview, so that keys reach the field even while the
// focus has fallen back to the root window.
constexpr int kPointerX = 40;
constexpr int kPointerY = 40;

const char kSoftware[] = "Kontorix Finanz";
// The management requests the application sends after connecting; the last
// one answered means it is ready for a scan.
const char kLastRequestLine[] = "^RX 0x1402 ";
const char kFeedbackOk[] = "^RX 0x0033 1 bytes 00$";

XvfbServer g_server;
QByteArray g_display;

QString sourcePath(const QString& relative)
{
    return qEnvironmentVariable("ZETTIK_SOURCE_DIR", QStringLiteral(".")) + QLatin1Char('/') + relative;
}

QString binPath(const QString& name)
{
    return qEnvironmentVariable("ZETTIK_BIN_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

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
    void cleanupTestCase();
    void cleanup();
    void scanEndsAsTypedText_data();
    void scanEndsAsTypedText();

private:
    QString expectedOutput(const QString& truthName) const;
    void focusField();
    QByteArray logSince(qint64 offset) const;
    qint64 logSize() const { return QFileInfo(m_logPath).size(); }
    void setSetting(const QString& key, const QVariant& value);
    void startApp(bool preview);
    void stopApp();

    QTemporaryDir m_home;
    QString m_logPath;
    QString m_settingsPath;
    quint16 m_port = 0;
    Display* m_display = nullptr;
    QPlainTextEdit* m_field = nullptr;
    QProcess m_app;
};

void TestEndToEnd::setSetting(const QString& key, const QVariant& value)
{
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
}

// What the selected software's script types for a slip's true content (a
// truth file of the corpus), worked out here with the interpreter alone.
QString TestEndToEnd::expectedOutput(const QString& truthName) const
{
    QFile file(sourcePath("tests/corpus/" + truthName + ".truth.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QJsonObject truth = QJsonDocument::fromJson(file.readAll()).object();
    const QString text = truth.value("text").toString();

    ParamEngine engine;
    QList<KeyEvent> events;
    connect(&engine, &ParamEngine::emitKeyEvent, [&events](int kind, int load) { events.append({kind, load}); });
    if (engine.loadSoftware(kSoftware, sourcePath("data/ZkPenConfig.cci").toUtf8()) != ParamEngine::LoadResult::Loaded)
        return QString();
    const bool typed = truth.value("kind").toString() == "qr"
                           ? engine.executeQrCode(text) == ParamEngine::OutputResult::Done
                           : engine.executeCodeline(text.toLatin1()) == ParamEngine::CodelineResult::Typed;
    return typed ? typedText(events) : QString();
}

void TestEndToEnd::focusField()
{
    // Without a window manager nobody hands out the focus.
    XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, kPointerX, kPointerY);
    XSetInputFocus(m_display, Window(m_field->winId()), RevertToParent, CurrentTime);
    XSync(m_display, False);
}

QByteArray TestEndToEnd::logSince(qint64 offset) const
{
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.readAll();
}

void TestEndToEnd::initTestCase()
{
    QVERIFY(QFile::exists(binPath("zettik")));
    QVERIFY(QFile::exists(binPath("zettik-sim")));
    QCOMPARE(QProcess::execute("setxkbmap", {"-display", QString::fromLatin1(g_display), "ch"}), 0);

    m_display = XOpenDisplay(g_display.constData());
    QVERIFY(m_display);
    m_field = new QPlainTextEdit;
    m_field->setTabChangesFocus(false);
    m_field->setGeometry(0, 0, 700, 120);
    m_field->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_field));
    focusField();
    QTRY_VERIFY(m_field->hasFocus());
    // The preview takes the focus when it opens; it is handed back at once.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (!window)
            QTimer::singleShot(0, this, [this] { focusField(); });
    });

    // A free port for the simulator.
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        m_port = probe.serverPort();
    }

    QVERIFY(m_home.isValid());
    const QString config = m_home.filePath(".config");
    const QString runtime = m_home.filePath("run");
    QVERIFY(QDir().mkpath(config + "/Morvane"));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_settingsPath = config + "/Morvane/Zettik.conf";
    m_logPath = m_home.filePath("Zettik.log");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home.path());
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("DISPLAY", QString::fromLatin1(g_display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    m_app.setProcessEnvironment(env);
    // Everything it says is in its log, which a failing check shows.
    m_app.setStandardOutputFile(QProcess::nullDevice());
    m_app.setStandardErrorFile(QProcess::nullDevice());
}

// Each scan gets an application of its own: the device's answers rewrite the
// stored address, and a lost TCP connection is not tried again while no
// Bluetooth address is set.
void TestEndToEnd::startApp(bool preview)
{
    setSetting("Device/Transport", 3);
    // As the device's name reply leaves it: with its terminating NUL.
    setSetting("Device/HostName", QByteArray("127.0.0.1\0", 10));
    setSetting("Device/TcpPort", m_port);
    setSetting("Softwares/Selected", kSoftware);
    setSetting("Debug/DoLogging", true);
    setSetting("Debug/UseTls", false);
    setSetting("Application/Preview", preview);
    // No first-run page: a browser window would only take the focus.
    setSetting("Application/WizzardAlreadyRun", true);
    const qint64 logStart = logSize();
    m_app.start(binPath("zettik"), QStringList());
    QVERIFY(m_app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(logSince(logStart).contains("Kreditorsoftware: \"Kontorix Finanz\""), kAppStartTimeoutMs);
    QVERIFY(!logSince(logStart).contains("Keine Kreditorsoftware"));
}

void TestEndToEnd::stopApp()
{
    if (m_app.state() == QProcess::NotRunning)
        return;
    // The application ends its event loop on a termination request.
    m_app.terminate();
    if (!m_app.waitForFinished(kStopTimeoutMs)) {
        m_app.kill();
        m_app.waitForFinished(kStopTimeoutMs);
    }
}

void TestEndToEnd::cleanup()
{
    stopApp();
}

void TestEndToEnd::cleanupTestCase()
{
    stopApp();
    delete m_field;
    if (m_display)
        XCloseDisplay(m_display);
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

    const QString expected = expectedOutput(truth);
    QVERIFY(!expected.isEmpty());

    SimProcess sim(QStringList{"--port", QString::number(m_port), "--scan", sourcePath(scan)} + pacing);
    QVERIFY(sim.port() == m_port);
    startApp(preview);
    if (QTest::currentTestFailed())
        return;
    const int attached = sim.waitForLine("^host attached$", kAppStartTimeoutMs);
    QVERIFY2(attached >= 0, "the application did not connect to the simulator");
    QVERIFY(sim.waitForLine(kLastRequestLine, kAppStartTimeoutMs, attached) >= 0);

    m_field->clear();
    focusField();
    // Whether the preview had closed when the first key arrived.
    bool sawText = false;
    bool closedBeforeText = false;
    const qint64 logStart = logSize();
    const QMetaObject::Connection watch = connect(m_field, &QPlainTextEdit::textChanged, this, [&] {
        if (sawText || m_field->toPlainText().isEmpty())
            return;
        sawText = true;
        closedBeforeText = logSince(logStart).contains("INF: PreviewDlg::close");
    });
    const auto unwatch = qScopeGuard([&] {
        disconnect(watch);
        if (QTest::currentTestFailed())
            qWarning().noquote() << "Application log:\n"
                                 << logSince(logStart) << "Simulator:\n"
                                 << sim.lines.join('\n');
    });
    const int scanStart = sim.lines.size();
    sim.command("scan");

    QTRY_COMPARE_WITH_TIMEOUT(m_field->toPlainText(), expected, kScanTimeoutMs);
    const int feedback = sim.waitForLine(kFeedbackOk, kScanTimeoutMs, scanStart);
    QVERIFY2(feedback >= 0, "the simulator received no positive scan feedback");
    QVERIFY(sim.waitForLine("^scan sent$", kScanTimeoutMs, scanStart) >= 0);
    // One feedback per scan.
    QCOMPARE(sim.waitForLine("^RX 0x0033 ", 0, feedback + 1), -1);

    const QStringList log = lines(logSince(logStart));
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
