// The application's own front-end window: the tray's settings row opens the
// real pages in QtWebEngine on a private Xvfb, sized and zoomed by the
// screen's resolution (run at 96 and at 144 dpi through QT_FONT_DPI). The
// window is shown in the test's process, where it can be looked at, and once
// in a process of its own, as the application shows it.
#include "InProcessFront.h"
#include "support/XvfbTestMain.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/ApplicationPeer.h"
#include "ui/FrontProcess.h"
#include "ui/GuiManager.h"
#include "ui/NativePageHost.h"
#include "ui/SettingsDlg.h"
#include "ui/SystemTray.h"

#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebEngineView>

namespace {

constexpr int kPageTimeoutMs = 60000;

XvfbServer g_server;
QByteArray g_display;

// Qt's messages since the last clear, filled by collect(); they show the test what the page did
// over the bridge.
QStringList s_log;
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    s_log.append(text);
}

// What the window looks like at a resolution: size, zoom, close button.
struct Geometry
{
    int width, height;
    float zoom;
    int button, margin;
};

// The 144 dpi values are the 96 dpi ones times 1.5, cut to whole pixels: 1140 becomes 1710, the
// button's 15 becomes 22 (22.5) and the margin's 5 becomes 7 (7.5). With dontScale the base values
// hold at both resolutions.
Geometry expectedAt(int dpi, bool dontScale)
{
    if (dpi == 144 && !dontScale)
        return {1710, 1350, 1.5f, 22, 7};
    return {1140, 900, 1.0f, 15, 5};
}

} // namespace

class TestFrontWindowX11 : public QObject
{
    Q_OBJECT

private:
    AppCore* m_core = nullptr;
    SystemTray* m_tray = nullptr;
    GuiManager* m_host = nullptr;
    int m_dpi = 96;

    // Null when no window is open, and also when the front window is not a web view.
    QWebEngineView* view() const { return qobject_cast<QWebEngineView*>(m_host->frontWindow()); }

    // The QPointer turns null when the window is destroyed, so this waits for its deletion and not
    // just for it to be hidden. Without a window both checks pass at once, so cleanup() can follow
    // a test that has closed its own.
    void closeAndWait()
    {
        QPointer<QWidget> window = m_host->frontWindow();
        if (window)
            window->close();
        QTRY_VERIFY(!window);
        QVERIFY(!m_host->frontWindow());
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        m_dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
        QVERIFY(m_dpi == 96 || m_dpi == 144);
        QSettings().setValue("Application/WizzardAlreadyRun", true);
        qInstallMessageHandler(collect);
        // The real pages and configuration beside the built executables.
        m_core = new AppCore(nullptr, qEnvironmentVariable("ZETTIK_BIN_DIR"));
        QVERIFY(QFile::exists(m_core->configuration()->frontDir() + "/settings.html"));
        m_host = new GuiManager(m_core->configuration());
        m_host->setFrontOpener(new InProcessFront);
        m_tray = new SystemTray(m_core->configuration(), m_host);
        m_tray->setNoTrayNotifier([](const QString&, const QString&) {});
    }

    void cleanupTestCase()
    {
        delete m_tray;
        delete m_core;
        qInstallMessageHandler(nullptr);
    }

    // Runs after each test function, a failed one included, so that neither the scaling switch nor
    // an open window is carried into the next.
    void cleanup()
    {
        QSettings().remove("Debug/DontScaleBrowser");
        closeAndWait();
    }

    void settingsRowOpensWindow()
    {
        QSignalSpy locked(m_host, &PageHost::sigLocked);
        s_log.clear();
        emit m_tray->menu()->sigSetup();
        QTRY_VERIFY(view());
        QCOMPARE(locked.count(), 1);
        QCOMPARE(locked.at(0).at(0).toBool(), true);
        QVERIFY(m_tray->isLocked());

        QWebEngineView* window = view();
        const QUrl url = window->page()->requestedUrl();
        QCOMPARE(url.toLocalFile(), m_core->configuration()->frontDir() + "/settings.html");
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue("tab"), QString("lang"));
        QCOMPARE(query.queryItemValue("port"), QString::number(m_host->serverPort()));
        const QString key = query.queryItemValue("token");
        QVERIFY2(QRegularExpression("^[0-9a-f]{32,}$").match(key).hasMatch(), qPrintable(key));
        QCOMPARE(window->windowTitle(), QString("Zettik Settings"));
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window->isVisible());

        const Geometry g = expectedAt(m_dpi, false);
        QCOMPARE(window->logicalDpiY(), m_dpi);
        QCOMPARE(window->size(), QSize(g.width, g.height));
        QCOMPARE(window->zoomFactor(), qreal(g.zoom));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(window->pos(), QPoint(available.left() + (available.width() - g.width) / 2,
                                       available.top() + (available.height() - g.height) / 2));
        auto* close = window->findChild<QPushButton*>();
        QVERIFY(close);
        QCOMPARE(close->text(), QString("x"));
        QCOMPARE(close->geometry(), QRect(g.width - g.button - g.margin, g.margin, g.button, g.button));

        // The page itself reaches the bridge through the origin and key
        // checks, and its key never reaches the log.
        QTRY_VERIFY_WITH_TIMEOUT(!s_log.filter("UI appLang read").isEmpty(), kPageTimeoutMs);
        QVERIFY(s_log.filter("UI connection refused").isEmpty());
        QVERIFY(!s_log.filter("Loading Frontend from").isEmpty());
        QVERIFY2(s_log.filter(key).isEmpty(), qPrintable(s_log.filter(key).join('\n')));

        // A second request while it is open does nothing.
        m_host->onAbout();
        m_host->onSetup();
        QCOMPARE(view(), window);
        QCOMPARE(locked.count(), 1);

        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!view());
        QCOMPARE(locked.count(), 2);
        QCOMPARE(locked.at(1).at(0).toBool(), false);
        QVERIFY(!m_tray->isLocked());
    }

    void ctrlWCloses()
    {
        m_host->onAbout();
        QTRY_VERIFY(view());
        QCOMPARE(QUrlQuery(view()->page()->requestedUrl()).queryItemValue("tab"), QString("general"));
        QWidget* window = view();
        // A shortcut needs its window to be active before it reacts to a key, hence the wait.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Created after the window has opened, so the single signal expected is the unlocking one.
        QSignalSpy locked(m_host, &PageHost::sigLocked);
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!view());
        QCOMPARE(locked.count(), 1);
        QCOMPARE(locked.at(0).at(0).toBool(), false);
    }

    void pageClosesWindow()
    {
        m_host->onTestCenter();
        QTRY_VERIFY(view());
        QCOMPARE(QUrlQuery(view()->page()->requestedUrl()).queryItemValue("tab"), QString("test"));
        // The request comes through the peer object here, not through the window's own button or a
        // key.
        m_host->applicationPeer()->closeWindow();
        QTRY_VERIFY(!view());
    }

    void ctrlRequests()
    {
        m_host->setModifierSource([] { return Qt::KeyboardModifiers(Qt::ControlModifier); });
        // Ctrl with the test centre: the wizard page.
        m_host->onTestCenter();
        QTRY_VERIFY(view());
        QCOMPARE(view()->page()->requestedUrl().fileName(), QString("main.html"));
        QCOMPARE(QUrlQuery(view()->page()->requestedUrl()).queryItemValue("port"),
                 QString::number(m_host->serverPort()));
        closeAndWait();

        // Ctrl with the settings: the native dialog, locked while it runs.
        QSignalSpy locked(m_host, &PageHost::sigLocked);
        bool lockedMeanwhile = false;
        m_host->nativeHost()->setDialogRunner([&](SettingsDlg&) {
            lockedMeanwhile = m_tray->isLocked();
            m_host->onAbout(); // ignored while the dialog runs
            return int(QDialog::Rejected);
        });
        m_host->onSetup();
        QVERIFY(lockedMeanwhile);
        QVERIFY(!view());
        QCOMPARE(locked.count(), 2);
        QCOMPARE(locked.at(0).at(0).toBool(), true);
        QCOMPARE(locked.at(1).at(0).toBool(), false);
        m_host->setModifierSource([] { return Qt::KeyboardModifiers(Qt::NoModifier); });
    }

    // The page reaches the bridge from the window's own process, and the
    // process ends when the page asks to close.
    void windowInItsOwnProcess()
    {
        GuiManager host(m_core->configuration());
        host.setFrontOpener(new FrontProcess(qEnvironmentVariable("ZETTIK_BIN_DIR") + "/zettik-front"));
        QSignalSpy locked(&host, &PageHost::sigLocked);
        s_log.clear();
        host.onSetup();
        QCOMPARE(locked.count(), 1);
        QVERIFY(host.isFrontOpen());
        QVERIFY(!host.frontWindow());
        QTRY_VERIFY_WITH_TIMEOUT(!s_log.filter("UI appLang read").isEmpty(), kPageTimeoutMs);
        QVERIFY(s_log.filter("UI connection refused").isEmpty());
        const Geometry g = expectedAt(m_dpi, false);
        QVERIFY2(
            !s_log.filter(QString("size %1 %2 scaled by factor %3").arg(g.width).arg(g.height).arg(g.zoom)).isEmpty(),
            qPrintable(s_log.filter("Loading Frontend from").join('\n')));
        QVERIFY(s_log.filter(QRegularExpression("token=[0-9a-f]")).isEmpty());

        host.onAbout();
        QCOMPARE(locked.count(), 1);
        host.applicationPeer()->closeWindow();
        QTRY_COMPARE_WITH_TIMEOUT(locked.count(), 2, kPageTimeoutMs);
        QCOMPARE(locked.at(1).at(0).toBool(), false);
        QVERIFY(!host.isFrontOpen());
    }

    // At 144 dpi this tells the switch apart from the normal case, which would give 1710x1350 and
    // a zoom of 1.5; at 96 dpi both cases look the same.
    void unscaledWhenAsked()
    {
        QSettings().setValue("Debug/DontScaleBrowser", true);
        m_host->onWizzard();
        QTRY_VERIFY(view());
        QCOMPARE(view()->size(), QSize(1140, 900));
        QCOMPARE(view()->zoomFactor(), 1.0);
        closeAndWait();
    }
};

int main(int argc, char** argv)
{
    // Only tests run the browser engine as root without its sandbox.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Qt WebEngine needs shared OpenGL contexts, and this attribute has to be set before the
    // QApplication is built, which runTestOnXvfb() does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // With Qt's own scaling off, the sizes compared in the tests are plain screen pixels.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
    // Large enough for the window at 144 dpi.
    g_server.setScreen("1920x1440x24");
    return runTestOnXvfb<TestFrontWindowX11>(argc, argv, g_server, g_display);
}

#include "tst_frontwindow_x11.moc"
