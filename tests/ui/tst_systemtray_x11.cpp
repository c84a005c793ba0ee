// The tray icon in a real notification area: a private Xvfb with trayer as
// the XEmbed tray host, and a simulated scanner that connects over TCP.
#include "SimOverTcp.h"
#include "support/SimProcess.h"
#include "support/XvfbTestMain.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/NativePageHost.h"
#include "ui/SystemTray.h"

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

XvfbServer g_server;
// Handed to runTestOnXvfb in main together with g_server; windowTree passes it to xwininfo, so the
// query goes to the private display.
QByteArray g_display;

constexpr int kTrayHostTimeoutMs = 10000;
constexpr int kConnectTimeoutMs = 20000;
constexpr int kToolTipTimeoutMs = 5000;

// The window tree as xwininfo prints it.
QString windowTree()
{
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-display", QString::fromLatin1(g_display), "-root", "-tree"});
    xwininfo.waitForFinished(5000);
    return QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
}

// True when a window of class `windowClass` sits inside trayer's panel.
bool dockedInPanel(const QString& windowClass)
{
    const QStringList lines = windowTree().split('\n');
    int panelIndent = -1;
    for (const QString& line : lines) {
        const int indent = line.size() - line.trimmed().size();
        if (line.contains("(\"panel\" \"trayer\")")) {
            panelIndent = indent;
            continue;
        }
        if (panelIndent < 0 || line.trimmed().isEmpty())
            continue;
        // Only a line starting with a window id can end the panel's subtree; counts such as "1
        // child:" must not.
        if (indent <= panelIndent && line.trimmed().startsWith("0x"))
            panelIndent = -1;
        else if (line.contains("\"" + windowClass + "\")"))
            return true;
    }
    return false;
}

} // namespace

class TestSystemTrayX11 : public QObject
{
    Q_OBJECT

private:
    QProcess m_trayer;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        QApplication::setWindowIcon(QIcon(":/images/icon32.png"));
        // The names above have to be set first, because a default QSettings finds its store
        // through them.
        QSettings().clear();
        // Without a session bus Qt docks by XEmbed, which trayer serves.
        m_trayer.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "28"});
        QVERIFY2(m_trayer.waitForStarted(), "trayer could not be started");
        // A started process need not have claimed the tray yet, so availability is polled.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), kTrayHostTimeoutMs);
    }

    void cleanupTestCase()
    {
        m_trayer.terminate();
        m_trayer.waitForFinished(3000);
    }

    void docksAndShowsTheConnection()
    {
        SimProcess sim({"--battery", "73"});
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        // Written after the clear in initTestCase and before AppCore and SystemTray exist, so
        // neither starts without it.
        QSettings().setValue("Application/WizzardAlreadyRun", true);
        useSimulatorOverTcp(port);

        AppCore core(nullptr, m_dir.path());
        QStringList notices;
        SystemTray tray(core.configuration(), new NativePageHost(core.configuration()));
        tray.setNoTrayNotifier([&](const QString&, const QString& text) { notices << text; });
        QCOMPARE(tray.toolTip(), QString("Zettik not connected"));
        // The window class may come from the application name or from the executable's file name,
        // so either is accepted.
        QTRY_VERIFY_WITH_TIMEOUT(dockedInPanel(QCoreApplication::applicationName()) ||
                                     dockedInPanel(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                                 kTrayHostTimeoutMs);

        // Status 3 is the WiFi connection, as the tooltip below confirms; 73 is the level given to
        // the simulator.
        QTRY_COMPARE_WITH_TIMEOUT(int(core.connectionStatus()), 3, kConnectTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(tray.toolTip(), QString("Zettik WiFi connected\nBattery 73 %"),
                                  kConnectTimeoutMs + kToolTipTimeoutMs);
        // The notifier reports a desktop without a tray, so it has to stay silent here.
        QVERIFY(notices.isEmpty());
    }
};

int main(int argc, char** argv)
{
    return runTestOnXvfb<TestSystemTrayX11>(argc, argv, g_server, g_display);
}

#include "tst_systemtray_x11.moc"
