// The tray icon in a real notification area: a private Xvfb with trayer as
// the XEmbed tray host, and a simulated scanner that connects over TCP.
#include "SimOverTcp.h"
#include "support/SimProcess.h"
#include "support/XvfbTestMain.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/NativePageHost.h"
#include "ui/SettingsDlg.h"
#include "ui/SystemTray.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

namespace {

XvfbServer g_server;
// Handed to runTestOnXvfb in main together with g_server; windowTree passes it to xwininfo, so the
// query goes to the private display.
QByteArray g_display;

constexpr int kTrayHostTimeoutMs = 10000;
constexpr int kScriptTimeoutMs = 60000;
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

// A real click (press and release) or move of the pointer, as a user's.
void xdotool(const QStringList& arguments)
{
    QProcess::execute("xdotool", arguments);
}

void clickAt(const QPoint& global)
{
    xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

void moveTo(const QPoint& global)
{
    xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

// With ZETTIK_SHOTS_DIR set, the screen as it is now, to be looked at.
void shot(const QString& name)
{
    const QString folder = qEnvironmentVariable("ZETTIK_SHOTS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}

// The steps of one user's session with the menu. The menu and its drop-down
// run loops of their own, out of which a test cannot wait; the steps run from
// a timer inside them. Each waits for its condition, then acts; one that
// waits too long fails the script and closes every popup, so that the loops
// end and the test can report.
class Steps : public QObject
{
public:
    static constexpr int kPollMs = 20;
    // Generous: the machine running the tests may be busy with other builds.
    static constexpr int kStepTimeoutMs = 15000;

    struct Step
    {
        QString name;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    explicit Steps(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &Steps::poll);
        m_timer.start(kPollMs);
        m_clock.start();
    }

    bool done() const { return m_index >= m_steps.size() || !m_failure.isEmpty(); }
    const QString& failure() const { return m_failure; }

private:
    void poll()
    {
        if (done())
            return;
        const Step& step = m_steps.at(m_index);
        if (step.ready()) {
            if (step.act)
                step.act();
            ++m_index;
            m_clock.restart();
        } else if (m_clock.elapsed() > kStepTimeoutMs) {
            m_failure = "waited in vain: " + step.name;
            m_timer.stop();
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(window))
                    dialog->reject();
            }
        }
    }

    QList<Step> m_steps;
    int m_index = 0;
    QString m_failure;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// Records the page requests; the settings window it holds open stands in for
// the web front-end's.
class RecordingHost : public PageHost
{
public:
    QStringList requests;
    QWidget* window = nullptr;
    QWidget* openWindow() const override { return window; }
    void onSetup() override { requests << "setup"; }
    void onAbout() override { requests << "about"; }
    void onTestCenter() override { requests << "test"; }
    void onSupport() override { requests << "support"; }
    void onWizzard() override { requests << "wizzard"; }
};

// Counts the pointer moves a widget receives: once one made after a click
// has arrived, so has the click.
class MoveCounter : public QObject
{
public:
    int moves = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            ++moves;
        return false;
    }
};

} // namespace

class TestSystemTrayX11 : public QObject
{
    Q_OBJECT

private:
    QProcess m_trayer;
    QTemporaryDir m_dir;
    QTemporaryDir m_configDir;

    static int s(const TrayMenu2* menu, int v) { return menu->scaled(v); }
    static QPoint rowAt(const TrayMenu2* menu, int row)
    {
        return menu->mapToGlobal(QPoint(s(menu, 140), s(menu, 141) + row * s(menu, 40) + s(menu, 20)));
    }

    // A tray on a fresh settings store, its first-run request done.
    static void freshStart()
    {
        QSettings().clear();
        QSettings().setValue("Application/WizzardAlreadyRun", true);
    }

    static QPoint iconCentre(const SystemTray& tray) { return tray.geometry().center(); }

    static bool runSteps(QList<Steps::Step> steps, QString* failure)
    {
        Steps script(std::move(steps));
        QElapsedTimer clock;
        clock.start();
        while (!script.done() && clock.elapsed() < kScriptTimeoutMs)
            QTest::qWait(Steps::kPollMs);
        *failure = script.done() ? script.failure() : QStringLiteral("the steps did not end");
        return failure->isEmpty();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        QApplication::setWindowIcon(QIcon(":/images/icon32.png"));
        QSettings().clear();
        // The settings dialog lists the software of a configuration file.
        QFile cci(m_configDir.filePath("ZkPenConfig.cci"));
        QVERIFY(cci.open(QIODevice::WriteOnly));
        cci.write("[KREDITOR]\nKred1=Alpha Buchhaltung\n[Alpha Buchhaltung]\nLine1=STRING:a\n");
        cci.close();
        // Without a session bus Qt docks by XEmbed, which trayer serves.
        m_trayer.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "28"});
        QVERIFY2(m_trayer.waitForStarted(), "trayer could not be started");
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
        QSettings().setValue("Application/WizzardAlreadyRun", true);
        QSettings().setValue("Application/Language", 3);
        useSimulatorOverTcp(port);

        AppCore core(nullptr, m_dir.path());
        QStringList notices;
        SystemTray tray(core.configuration(), new NativePageHost(core.configuration()));
        tray.setNoTrayNotifier([&](const QString&, const QString& text) { notices << text; });
        QCOMPARE(tray.toolTip(), QString("Zettik not connected"));
        QTRY_VERIFY_WITH_TIMEOUT(dockedInPanel(QCoreApplication::applicationName()) ||
                                     dockedInPanel(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                                 kTrayHostTimeoutMs);

        QTRY_COMPARE_WITH_TIMEOUT(int(core.connectionStatus()), 3, kConnectTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(tray.toolTip(), QString("Zettik WiFi connected\nBattery 73 %"),
                                  kConnectTimeoutMs + kToolTipTimeoutMs);
        QVERIFY(notices.isEmpty());
    }

    // On the first day there is no software to choose: the first row leads
    // to the settings, and no invisible drop-down keeps the next click.
    void dayOneFirstRowLeadsToSettings()
    {
        freshStart();
        Configuration configuration(nullptr, m_configDir.path());
        auto* host = new RecordingHost;
        QVERIFY(configuration.selectedSoftware().isEmpty() && configuration.preferredSoftwares().isEmpty());
        SystemTray tray(&configuration, host);
        TrayMenu2* menu = tray.menu();
        QTRY_VERIFY_WITH_TIMEOUT(tray.geometry().isValid() && !tray.geometry().isEmpty(), kTrayHostTimeoutMs);
        QString failure;
        QVERIFY2(
            runSteps({{"the icon is there", [] { return true; }, [&] { clickAt(iconCentre(tray)); }},
                      {"the menu opens", [&] { return menu->isVisible(); }, [&] { clickAt(rowAt(menu, 0)); }},
                      {"the first row asks for the settings", [&] { return host->requests == QStringList{"setup"}; },
                       nullptr},
                      {"the menu closes and nothing holds the mouse",
                       [&] { return !menu->isVisible() && !QApplication::activePopupWidget(); },
                       [&] { clickAt(iconCentre(tray)); }},
                      {"the menu opens again", [&] { return menu->isVisible(); }, [&] { clickAt(rowAt(menu, 3)); }},
                      {"the first click on another row counts",
                       [&] {
                           return host->requests == QStringList({"setup", "test"}) && !menu->isVisible();
                       },
                       nullptr}},
                     &failure),
            qPrintable(failure));
    }

    // A name with "&" reads as written, the drop-down opens under its row
    // (the menu is at the right edge, a long name asks for more width than
    // it has), takes the choice, and afterwards the menu reacts to the first
    // click.
    void dropDownChoosesAndLetsGo()
    {
        freshStart();
        Configuration configuration(nullptr, m_configDir.path());
        const QString ampersand = QString::fromUtf8("Müller & Partner Treuhand");
        configuration.setPreferredSoftwares(
            {"Alpha Buchhaltung", ampersand, "Treuhand- und Revisionsgesellschaft Mittelland mit langem Namen AG"});
        configuration.setSelectedSoftware("Alpha Buchhaltung");
        auto* host = new RecordingHost;
        SystemTray tray(&configuration, host);
        TrayMenu2* menu = tray.menu();
        QMenu* dropDown = menu->softwareMenu();
        QTRY_VERIFY_WITH_TIMEOUT(tray.geometry().isValid() && !tray.geometry().isEmpty(), kTrayHostTimeoutMs);
        const auto entry = [&](const QString& name) {
            for (QAction* action : dropDown->actions()) {
                if (action->data().toString() == name)
                    return dropDown->mapToGlobal(dropDown->actionGeometry(action).center());
            }
            return QPoint();
        };
        MoveCounter moves;
        menu->installEventFilter(&moves);
        QString failure;
        QVERIFY2(runSteps({{"the icon is there", [] { return true; }, [&] { clickAt(iconCentre(tray)); }},
                           {"the menu opens", [&] { return menu->isVisible(); }, [&] { clickAt(rowAt(menu, 0)); }},
                           {"the drop-down opens under its row",
                            [&] {
                                return dropDown->isVisible() &&
                                       dropDown->pos() == menu->mapToGlobal(QPoint(s(menu, 26), s(menu, 181)));
                            },
                            [&] {
                                shot("tray-dropdown-ampersand");
                                clickAt(entry(ampersand));
                            }},
                           {"the choice is stored",
                            [&] { return configuration.selectedSoftware() == ampersand && !dropDown->isVisible(); },
                            [&] {
                                moves.moves = 0;
                                moveTo(rowAt(menu, 4));
                            }},
                           {"the menu follows the mouse again", [&] { return moves.moves > 0 && menu->isVisible(); },
                            [&] { clickAt(rowAt(menu, 3)); }},
                           {"the first click on another row counts",
                            [&] { return host->requests == QStringList{"test"} && !menu->isVisible(); }, nullptr}},
                          &failure),
                 qPrintable(failure));
        QCOMPARE(menu->rowTexts().at(0), ampersand);
    }

    // With the web front-end's window open, the menu opens locked and stays
    // so after the click that opened it; a click on it brings the window to
    // the front.
    void lockedMenuStaysAndRaisesTheWindow()
    {
        freshStart();
        Configuration configuration(nullptr, m_configDir.path());
        auto* host = new RecordingHost;
        QWidget settingsWindow;
        settingsWindow.setWindowTitle("Zettik Settings");
        settingsWindow.setGeometry(40, 40, 300, 200);
        host->window = &settingsWindow;
        SystemTray tray(&configuration, host);
        TrayMenu2* menu = tray.menu();
        QTRY_VERIFY_WITH_TIMEOUT(tray.geometry().isValid() && !tray.geometry().isEmpty(), kTrayHostTimeoutMs);
        settingsWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settingsWindow));
        emit host->sigLocked(true);
        QVERIFY(tray.isLocked());
        // Something else has the focus meanwhile.
        QWidget other;
        other.setGeometry(360, 40, 200, 200);
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());

        MoveCounter moves;
        menu->installEventFilter(&moves);
        QString failure;
        QVERIFY2(runSteps({{"the icon is there", [] { return true; }, [&] { clickAt(iconCentre(tray)); }},
                           {"the menu opens", [&] { return menu->isVisible(); },
                            [&] {
                                moves.moves = 0;
                                moveTo(rowAt(menu, 3));
                            }},
                           {"the menu stays after the click's release",
                            [&] { return moves.moves > 0 && menu->isVisible() && menu->isLocked(); },
                            [&] {
                                shot("tray-menu-locked");
                                clickAt(rowAt(menu, 6));
                            }},
                           {"the settings window comes to the front",
                            [&] { return !menu->isVisible() && settingsWindow.isActiveWindow(); }, nullptr}},
                          &failure),
                 qPrintable(failure));
        // Locked rows do nothing, not even quit.
        QVERIFY(host->requests.isEmpty());
    }

    // The native settings dialog must not block the icon: the menu opens
    // locked, and a click on it brings the dialog to the front.
    void nativeDialogLeavesTheIconReacting()
    {
        freshStart();
        Configuration configuration(nullptr, m_configDir.path());
        auto* host = new NativePageHost(&configuration);
        SystemTray tray(&configuration, host);
        TrayMenu2* menu = tray.menu();
        QTRY_VERIFY_WITH_TIMEOUT(tray.geometry().isValid() && !tray.geometry().isEmpty(), kTrayHostTimeoutMs);
        const auto dialog = [host] { return host->openWindow(); };
        QTimer::singleShot(0, host, &NativePageHost::onSetup);
        QString failure;
        const bool ran = runSteps(
            {{"the dialog opens", [&] { return dialog() && dialog()->isVisible(); },
              [&] { clickAt(iconCentre(tray)); }},
             {"the icon opens the locked menu", [&] { return menu->isVisible() && menu->isLocked(); },
              [&] { clickAt(rowAt(menu, 1)); }},
             {"the dialog comes to the front", [&] { return !menu->isVisible() && dialog()->isActiveWindow(); },
              [&] { static_cast<QDialog*>(dialog())->reject(); }},
             {"the dialog closes", [&] { return !host->isDialogOpen(); }, nullptr}},
            &failure);
        if (QWidget* open = dialog())
            static_cast<QDialog*>(open)->reject();
        QVERIFY2(ran, qPrintable(failure));
        QVERIFY(!tray.isLocked());
    }
};

int main(int argc, char** argv)
{
    return runTestOnXvfb<TestSystemTrayX11>(argc, argv, g_server, g_display);
}

#include "tst_systemtray_x11.moc"
