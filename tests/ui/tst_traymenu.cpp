/*
 * Drives the tray menu, its tool tip wording and the tray object in one process, with mouse and
 * key events made by Qt Test instead of a real pointer. Each test gets a cleared settings store, a
 * new configuration and a new menu. The tests change the settings, the configuration or the shared
 * status, and then read the result back from row texts, grabbed pictures, signals or the requests
 * a recording host has collected. An open menu or drop-down holds its caller in a loop of its own,
 * so whatever has to happen meanwhile is put on a timer before the call that opens it.
 */
#include "app/Configuration.h"
#include "ui/PageHost.h"
#include "ui/SystemTray.h"
#include "ui/TrayMenu2.h"
#include "ui/TrayTexts.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

// Lets a TrayStatus be stored in a test data column: toolTipWords_data() fills one and
// toolTipWords() fetches it again.
Q_DECLARE_METATYPE(TrayStatus)

// Runs with QT_FONT_DPI=96 and with QT_FONT_DPI=144 (see CMakeLists.txt); the
// expected lengths follow the resolution the menu really has.

// Records the page requests instead of opening anything.
class RecordingHost : public PageHost
{
    Q_OBJECT
public:
    // Names in the order the calls came, so that comparing the whole list also catches a request
    // made twice or one too many.
    QStringList requests;
public slots:
    void onSetup() override { requests << "setup"; }
    void onAbout() override { requests << "about"; }
    void onTestCenter() override { requests << "test"; }
    void onSupport() override { requests << "support"; }
    void onWizzard() override { requests << "wizzard"; }

public:
    // What openWindow() reports. Null means that no settings window is open; a test that wants one
    // points this at its own widget, which stays the test's.
    QWidget* window = nullptr;
    QWidget* openWindow() const override { return window; }
};

// Opens its first-run page at once, as the web front-end does, and so locks
// the tray while the tray is still being made.
class LockingHost : public RecordingHost
{
    Q_OBJECT
public slots:
    void onWizzard() override
    {
        // Recorded before the lock goes out, so the request is on the list by the time anything
        // reacts to sigLocked.
        RecordingHost::onWizzard();
        emit sigLocked(true);
    }
};

// Qt Test runs initTestCase() once, and init() and cleanup() around each test function and again
// around each of its data rows. No row therefore sees settings or a menu that another row has
// changed. A function whose name ends in _data supplies the rows for the function of the same name
// without that ending.
class TestTrayMenu : public QObject
{
    Q_OBJECT

private:
    // An empty folder handed to Configuration as its path, so the names in the drop-down are those
    // a test has set itself.
    QTemporaryDir m_dir;
    Configuration* m_configuration = nullptr;
    TrayMenu2* m_menu = nullptr;
    // What the menu's status source returns. Tests assign to it at any time; the new value counts
    // the next time the source is asked.
    TrayStatus m_status;

    // Turns design pixels, meaning those at 96 dpi, into pixels of the menu under test. At 144 dpi
    // s(40) is 60. It needs m_menu, so it works only between init() and cleanup().
    int s(int v) const { return m_menu->scaled(v); }
    // The rows start 141 design pixels down and are 40 high. At 96 dpi the centre of row 3 is at y
    // = 141 + 3 * 40 + 20 = 281. Each term is scaled by itself, so that the distance between two
    // rows is a whole multiple of s(40).
    QPoint rowCentre(int row) const { return QPoint(s(140), s(141) + row * s(40) + s(20)); }

    // Sends the events straight to the widget, wherever the real pointer is. Without a second
    // argument the target is m_menu; tests with a SystemTray pass that tray's menu, which is a
    // different object. The move comes first so that the menu knows which row the pointer is on
    // before the button goes down.
    void click(const QPoint& pos, QWidget* menu = nullptr)
    {
        menu = menu ? menu : m_menu;
        QTest::mouseMove(menu, pos);
        QTest::mousePress(menu, Qt::LeftButton, Qt::NoModifier, pos);
        QTest::mouseRelease(menu, Qt::LeftButton, Qt::NoModifier, pos);
    }

    // A QVERIFY that fails in here ends only this helper. The failure is recorded, but the calling
    // test goes on.
    void showMenu()
    {
        m_menu->move(10, 10);
        m_menu->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_menu));
    }

    // Cuts out the square with the battery picture: at 96 dpi 27 by 27 pixels at x = 280 - 31 - 27
    // = 222, y = 10. grab() paints the menu anew, so a change of m_status shows without an
    // update() in between.
    QImage batteryArea()
    {
        const QImage shot = m_menu->grab().toImage();
        return shot.copy(s(280) - s(31) - s(27), s(10), s(27), s(27));
    }

    // Opens the drop-down of row 0 and chooses the entry whose data is `name`.
    void chooseSoftware(const QString& name)
    {
        // Set up before the press below, because that press does not return while the drop-down is
        // open. The timer fires inside the drop-down's own loop, highlights the entry and confirms
        // it with Return, which closes the drop-down and lets the press come back.
        QTimer::singleShot(100, this, [this, name] {
            QMenu* dropDown = m_menu->softwareMenu();
            for (QAction* action : dropDown->actions()) {
                // Compared by data, not by text: the text may be shortened and has its ampersands
                // doubled, while the data is the name as stored.
                if (action->data().toString() == name)
                    dropDown->setActiveAction(action);
            }
            QTest::keyClick(dropDown, Qt::Key_Return);
        });
        QTest::mouseMove(m_menu, rowCentre(0));
        QTest::mousePress(m_menu, Qt::LeftButton, Qt::NoModifier, rowCentre(0));
        QTest::mouseRelease(m_menu, Qt::LeftButton, Qt::NoModifier, rowCentre(0));
    }

private slots:
    void initTestCase()
    {
        // QSettings without arguments takes its place in the store from these two names, so they
        // must be set before init() clears and writes it.
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        QApplication::setWindowIcon(QIcon(":/images/icon32.png"));
    }

    void init()
    {
        // Cleared before the configuration is made, so that nothing from the test before can reach
        // it. Language 0 is German, which is what tests that set no language of their own expect
        // to read.
        QSettings().clear();
        QSettings().setValue("Application/Language", 0);
        m_configuration = new Configuration(nullptr, m_dir.path());
        m_menu = new TrayMenu2(m_configuration);
        m_status = TrayStatus();
        // The lambda reads the member at each call instead of keeping a copy, so later assignments
        // to m_status reach the menu.
        m_menu->setStatusSource([this] { return m_status; });
    }

    void cleanup()
    {
        // The menu goes first, because it was given a pointer to the configuration. A SystemTray
        // made in a test is a local variable and is gone before this runs.
        delete m_menu;
        delete m_configuration;
    }

    void sizeFollowsResolution()
    {
        // Gives 0 when the variable is not set, and the comparison below then fails: the test
        // needs QT_FONT_DPI. At 144 dpi lengths grow by 144 / 96 = 1.5, so 280 by 440 becomes 420
        // by 660.
        const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
        QCOMPARE(m_menu->logicalDpiY(), dpi);
        showMenu();
        if (dpi == 144) {
            QCOMPARE(m_menu->size(), QSize(420, 660));
            QCOMPARE(s(40), 60);
        } else {
            QCOMPARE(m_menu->size(), QSize(280, 440));
            QCOMPARE(s(40), 40);
        }
    }

    void hitTest_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y"); // design pixels, plus an offset in real pixels
        // Kept apart from y because it is not scaled. An edge is thus tested to the exact pixel at
        // both resolutions: 141 plus 1 is the first line of row 0, and 421 minus 1 is the last
        // line of row 6, as 141 + 7 * 40 = 421.
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("row");
        QTest::newRow("header") << 140 << 60 << 0 << -1;
        QTest::newRow("last header line") << 140 << 141 << 0 << -1;
        QTest::newRow("first row line") << 140 << 141 << 1 << 0;
        QTest::newRow("row 2") << 10 << 141 + 2 * 40 + 20 << 0 << 2;
        QTest::newRow("last row line") << 279 << 421 << -1 << 6;
        QTest::newRow("below the rows") << 140 << 421 << 0 << -1;
        QTest::newRow("left of the menu") << -1 << 200 << 0 << -1;
    }

    void hitTest()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, offset);
        QFETCH(int, row);
        // A negative x goes in unscaled, so it stays exactly one pixel left of the menu.
        QCOMPARE(m_menu->hitTest(QPoint(x < 0 ? x : s(x), s(y) + offset)), row);
    }

    // The menu is 280 by 440 here. Cursor (1900, 1070) on the 1920 by 1080 screen: to the right it
    // would end at 2180, so x moves back to 1920 - 280 = 1640; below it would end at 1510, so it
    // opens above the cursor at 1070 - 440 = 630. A frame of 2 takes 2 more off both.
    void placement_data()
    {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<QPoint>("topLeft");
        const QRect hd(0, 0, 1920, 1080);
        QTest::newRow("bottom right") << QPoint(1900, 1070) << hd << 0 << false << QPoint(1640, 630);
        QTest::newRow("bottom right, frame 2") << QPoint(1900, 1070) << hd << 2 << false << QPoint(1638, 628);
        QTest::newRow("top left") << QPoint(5, 5) << hd << 0 << false << QPoint(5, 5);
        QTest::newRow("top right") << QPoint(1900, 10) << hd << 0 << false << QPoint(1640, 10);
        QTest::newRow("bottom left") << QPoint(10, 1070) << hd << 0 << false << QPoint(10, 630);
        // Right to left, the menu extends to the left of the cursor: 1900 - 280 = 1620. With the
        // cursor at x = 5 there is no room on that side, and it opens to the right from 5 instead.
        QTest::newRow("rtl bottom right") << QPoint(1900, 1070) << hd << 0 << true << QPoint(1620, 630);
        QTest::newRow("rtl top left") << QPoint(5, 5) << hd << 0 << true << QPoint(5, 5);
        QTest::newRow("rtl top right") << QPoint(1919, 0) << hd << 0 << true << QPoint(1639, 0);
        QTest::newRow("second screen") << QPoint(3190, 1010) << QRect(1920, 0, 1280, 1024) << 0 << false
                                       << QPoint(2920, 570);
        // Neither below nor above the cursor is there room for 440 pixels on a screen 400 high.
        // The menu then ends at the lower edge, 400 - 440 = -40, and not at 100 - 440 = -340.
        QTest::newRow("screen lower than the menu")
            << QPoint(100, 100) << QRect(0, 0, 800, 400) << 0 << false << QPoint(100, -40);
    }

    void placement()
    {
        QFETCH(QPoint, cursor);
        QFETCH(QRect, screen);
        QFETCH(int, frame);
        QFETCH(bool, rightToLeft);
        QFETCH(QPoint, topLeft);
        // The size is fixed and not scaled, as placement() is static and works on what it is
        // given. The expected corners hold at either resolution.
        QCOMPARE(TrayMenu2::placement(cursor, QSize(280, 440), screen, frame,
                                      rightToLeft ? Qt::RightToLeft : Qt::LeftToRight),
                 topLeft);
    }

    void rowsEmitAndHide_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("request");
        QTest::newRow("settings") << 1 << "setup";
        QTest::newRow("test centre") << 3 << "test";
        QTest::newRow("support") << 4 << "support";
        QTest::newRow("info") << 5 << "about";
    }

    void rowsEmitAndHide()
    {
        QFETCH(int, row);
        QFETCH(QString, request);
        RecordingHost host;
        // The menu is wired to the host directly, without a SystemTray in between. The slots are
        // virtual, so naming them through PageHost still calls the recording overrides.
        connect(m_menu, &TrayMenu2::sigSetup, &host, &PageHost::onSetup);
        connect(m_menu, &TrayMenu2::sigAbout, &host, &PageHost::onAbout);
        connect(m_menu, &TrayMenu2::sigTestCenter, &host, &PageHost::onTestCenter);
        connect(m_menu, &TrayMenu2::sigSupport, &host, &PageHost::onSupport);
        showMenu();
        click(rowCentre(row));
        QCOMPARE(host.requests, QStringList{request});
        QVERIFY(!m_menu->isVisible());
    }

    void headerClickHitsNothing()
    {
        QSignalSpy setup(m_menu, &TrayMenu2::sigSetup);
        QSignalSpy selected(m_configuration, &Configuration::sigSoftwareSelected);
        showMenu();
        click(QPoint(s(140), s(60)));
        // 141 is the last line of the header, one pixel above row 0. A hit there would show as a
        // setup request, a chosen software or a closed menu.
        click(QPoint(s(140), s(141)));
        QVERIFY(m_menu->isVisible());
        QCOMPARE(setup.count(), 0);
        QCOMPARE(selected.count(), 0);
        QVERIFY(m_configuration->showPreview() == false);
    }

    void previewRowFlipsAndStaysOpen()
    {
        showMenu();
        QVERIFY(!m_menu->previewOn());
        const QPoint inRow(s(270), rowCentre(2).y());
        // Taken before the click, at a point 10 design pixels from the right edge of the row, to
        // be compared with the same pixel once the preview is on.
        const QRgb before = m_menu->grab().toImage().pixel(inRow);
        click(rowCentre(2));
        QVERIFY(m_menu->isVisible());
        QVERIFY(m_configuration->showPreview());
        // The row is filled at once, not at the next opening.
        QVERIFY(m_menu->grab().toImage().pixel(inRow) != before);
        click(rowCentre(2));
        QVERIFY(!m_configuration->showPreview());
    }

    void labelsFollowLanguage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("quit");
        QTest::addColumn<QString>("tagLine");
        QTest::newRow("German") << 0 << "Einstellungen"
                                << "Beenden"
                                << "Einzahlungsscheine scannen";
        QTest::newRow("French") << 1 << "Paramètres"
                                << "Terminer"
                                << "Scanner les bulletins de versement";
        QTest::newRow("Italian") << 2 << "Impostazioni"
                                 << "Esci"
                                 << "Scansionare polizze di versamento";
        QTest::newRow("English") << 3 << "Settings"
                                 << "Quit"
                                 << "Scan payment slips";
        QTest::newRow("unknown uses German") << 7 << "Einstellungen"
                                             << "Beenden"
                                             << "Einzahlungsscheine scannen";
    }

    void labelsFollowLanguage()
    {
        QFETCH(int, lang);
        QFETCH(QString, settings);
        QFETCH(QString, quit);
        QFETCH(QString, tagLine);
        // Written after init() has made the configuration and the menu. The labels must therefore
        // follow the settings as they are when the menu is shown, not as they were when it was
        // built.
        QSettings().setValue("Application/Language", lang);
        showMenu();
        QCOMPARE(m_menu->rowTexts().at(1), settings);
        QCOMPARE(m_menu->rowTexts().at(6), quit);
        QCOMPARE(m_menu->tagLine(), tagLine);
    }

    // The header's picture holds no words: the line under the name is drawn
    // in the menu's language, and the longest one still ends inside the menu.
    void tagLineIsDrawnInTheMenuLanguage()
    {
        QImage lines[4];
        for (int lang = 0; lang < 4; ++lang) {
            // Each round writes the language while the menu is hidden. The hide() further down
            // matters for that: show() on a menu that is still visible would do nothing.
            QSettings().setValue("Application/Language", lang);
            showMenu();
            lines[lang] = m_menu->grab().toImage().copy(0, s(70), s(280), s(28));
            m_menu->hide();
            // The pixel in the last column, halfway down, stands for the background, and every
            // pixel of another colour counts as ink. If nothing is drawn, inkRight stays at -1 and
            // the first check below fails. A drawn line has to end between 150 and 275 of the 280
            // design pixels.
            const QRgb background = lines[lang].pixel(lines[lang].width() - 1, lines[lang].height() / 2);
            int inkRight = -1;
            for (int y = 0; y < lines[lang].height(); ++y) {
                for (int x = 0; x < lines[lang].width(); ++x) {
                    if (lines[lang].pixel(x, y) != background)
                        inkRight = std::max(inkRight, x);
                }
            }
            QVERIFY2(inkRight > s(150), qPrintable(QString("language %1: no tag line drawn").arg(lang)));
            QVERIFY2(inkRight < s(275), qPrintable(QString("language %1 runs to x %2").arg(lang).arg(inkRight)));
        }
        QVERIFY(lines[0] != lines[1]);
        QVERIFY(lines[1] != lines[2]);
        QVERIFY(lines[2] != lines[3]);
    }

    void dropDownListsPreferredAndSelected()
    {
        const QString longName = "Bank of the Very Long Name With Many Branches in Every Canton";
        const QString ampersand = QString::fromUtf8("Müller & Partner Treuhand");
        // "c" is selected but not among the preferred, and still has to be listed. The expected
        // order ignores case: sorted by character code, "A", "Bank..." and "Müller..." would all
        // come before "b".
        m_configuration->setPreferredSoftwares({"b", "A", longName, ampersand});
        m_configuration->setSelectedSoftware("c");
        showMenu();
        QStringList order;
        for (const QAction* action : m_menu->softwareMenu()->actions())
            order << action->data().toString();
        QCOMPARE(order, QStringList({"A", "b", longName, "c", ampersand}));
        const QAction* elided = m_menu->softwareMenu()->actions().at(2);
        QVERIFY(elided->text() != longName);
        // 0x2026 is the ellipsis character. The shortening affects the text alone; the loop above
        // has already found the full name in the action's data.
        QVERIFY(elided->text().endsWith(QChar(0x2026)));
        // Shown as it is written, not as a shortcut mark under the space.
        QCOMPARE(m_menu->softwareMenu()->actions().at(4)->text(), QString::fromUtf8("Müller && Partner Treuhand"));
    }

    void choosingSoftware_data()
    {
        QTest::addColumn<QString>("choice");
        // How often sigSoftwareSelected is emitted. Choosing the name that is already selected
        // must not emit it at all.
        QTest::addColumn<int>("writes");
        QTest::newRow("the selected one writes nothing") << "b" << 0;
        QTest::newRow("another one is stored") << "A" << 1;
    }

    void choosingSoftware()
    {
        QFETCH(QString, choice);
        QFETCH(int, writes);
        m_configuration->setPreferredSoftwares({"b", "A"});
        m_configuration->setSelectedSoftware("b");
        QSignalSpy selected(m_configuration, &Configuration::sigSoftwareSelected);
        showMenu();
        chooseSoftware(choice);
        QCOMPARE(selected.count(), writes);
        QCOMPARE(m_configuration->selectedSoftware(), choice);
        QCOMPARE(m_menu->rowTexts().at(0), choice);
        QVERIFY(m_menu->isVisible());
    }

    void batteryImage_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("sameAs");
        // A level has to give the same picture as the round level beside it: 11 looks empty like
        // 0, 12 like 25, 86 like 75 and 87 like 100.
        QTest::newRow("11") << 11 << 0;
        QTest::newRow("12") << 12 << 25;
        QTest::newRow("86") << 86 << 75;
        QTest::newRow("87") << 87 << 100;
    }

    void batteryImage()
    {
        QFETCH(int, level);
        QFETCH(int, sameAs);
        showMenu();
        m_status = {LinkType::Tcp, sameAs};
        const QImage expected = batteryArea();
        m_status = {LinkType::Tcp, level};
        QCOMPARE(batteryArea(), expected);
        // Each threshold is a change of picture.
        m_status = {LinkType::Tcp, level == 11 ? 12 : level == 12 ? 11 : level == 86 ? 87 : 86};
        QVERIFY(batteryArea() != expected);
    }

    void notConnectedShowsNoBattery()
    {
        showMenu();
        // The level is 50 both times, so a difference in the picture can come only from the link.
        m_status = {LinkType::None, 50};
        const QImage disconnected = batteryArea();
        m_status = {LinkType::Tcp, 50};
        QVERIFY(batteryArea() != disconnected);
    }

    void toolTipWords_data()
    {
        QTest::addColumn<TrayStatus>("status");
        QTest::addColumn<Language>("lang");
        QTest::addColumn<QString>("toolTip");
        // The links are given as numbers to keep the rows short; the expected words show 1 as USB,
        // 2 as Bluetooth and 3 as WiFi, with 0 for none. The tool tip lines follow a fixed order:
        // connection, battery if connected, connection test, typing problem.
        auto status = [](int link, int battery, int testing, int tested, ConnectionProblem problem,
                         TypingProblem typing = TypingProblem::None) {
            TrayStatus result;
            result.linkType = LinkType(link);
            result.battery = battery;
            result.testingLink = LinkType(testing);
            result.testedLink = LinkType(tested);
            result.testProblem = problem;
            result.typing = typing;
            return result;
        };
        const auto none = ConnectionProblem::None;
        // The level of 50 must not appear, since without a connection there is no battery line.
        QTest::newRow("en not connected") << status(0, 50, 0, 0, none) << Language::English << "Zettik not connected";
        QTest::newRow("en connected") << status(2, 64, 0, 0, none) << Language::English
                                      << "Zettik Bluetooth connected\nBattery 64 %";
        QTest::newRow("de connected") << status(3, 73, 0, 0, none) << Language::German
                                      << "Zettik über WLAN verbunden\nAkku 73 %";
        QTest::newRow("fr not connected") << status(0, 0, 0, 0, none) << Language::French << "Zettik non connecté";
        QTest::newRow("it connected") << status(1, 5, 0, 0, none) << Language::Italian
                                      << "Zettik connesso via USB\nBatteria 5 %";
        QTest::newRow("unknown language is German")
            << status(0, 0, 0, 0, none) << Language::Unknown << "Zettik nicht verbunden";
        QTest::newRow("de test running") << status(1, 80, 3, 0, none) << Language::German
                                         << "Zettik über USB verbunden\nAkku 80 %\nVerbindungstest läuft (WLAN) …";
        // WiFi was refused earlier and Bluetooth is being tested now. Only the running test is
        // named.
        QTest::newRow("running test hides the last result")
            << status(0, 0, 2, 3, ConnectionProblem::KeyRefused) << Language::English
            << "Zettik not connected\nConnection test running (Bluetooth) …";
        QTest::newRow("en test passed") << status(3, 90, 0, 3, none) << Language::English
                                        << "Zettik WiFi connected\nBattery 90 %\nConnection test passed (WiFi)";
        QTest::newRow("en no answer") << status(0, 0, 0, 3, ConnectionProblem::NoAnswer) << Language::English
                                      << "Zettik not connected\nConnection test failed (WiFi): no answer within 15 s";
        QTest::newRow("de key refused") << status(0, 0, 0, 3, ConnectionProblem::KeyRefused) << Language::German
                                        << "Zettik nicht verbunden\nVerbindungstest fehlgeschlagen (WLAN): "
                                           "Schlüssel abgelehnt";
        QTest::newRow("fr Bluetooth off") << status(0, 0, 0, 2, ConnectionProblem::BluetoothOff) << Language::French
                                          << "Zettik non connecté\nÉchec du test de connexion (Bluetooth) : "
                                             "Bluetooth est désactivé";
        QTest::newRow("it no key") << status(1, 40, 0, 3, ConnectionProblem::KeyMissing) << Language::Italian
                                   << "Zettik connesso via USB\nBatteria 40 %\nTest di connessione fallito (WiFi): "
                                      "nessuna chiave TLS salvata";
        QTest::newRow("en refused") << status(0, 0, 0, 2, ConnectionProblem::Refused) << Language::English
                                    << "Zettik not connected\nConnection test failed (Bluetooth): the scanner refused "
                                       "the connection";
        QTest::newRow("en XWayland only")
            << status(0, 0, 0, 0, none, TypingProblem::XWaylandOnly) << Language::English
            << "Zettik not connected\nZettik types only into programs that run under XWayland; other programs "
               "receive no keystrokes.";
        QTest::newRow("de nothing typed after a failed test")
            << status(0, 0, 0, 2, ConnectionProblem::NoAnswer, TypingProblem::Nothing) << Language::German
            << "Zettik nicht verbunden\nVerbindungstest fehlgeschlagen (Bluetooth): keine Antwort innert 15 s\n"
               "Zettik kann auf diesem Desktop nicht tippen: Scans werden gelesen, aber nicht eingegeben.";
        QTest::newRow("fr nothing typed")
            << status(2, 30, 0, 0, none, TypingProblem::Nothing) << Language::French
            << "Zettik connecté par Bluetooth\nBatterie 30 %\nZettik ne peut pas taper sur ce bureau : les scans "
               "sont lus, mais rien n'est saisi.";
        QTest::newRow("it XWayland only")
            << status(0, 0, 0, 0, none, TypingProblem::XWaylandOnly) << Language::Italian
            << "Zettik non connesso\nZettik digita solo nei programmi che girano sotto XWayland; gli altri non "
               "ricevono alcun tasto.";
    }

    void toolTipWords()
    {
        QFETCH(TrayStatus, status);
        QFETCH(Language, lang);
        QFETCH(QString, toolTip);
        QCOMPARE(TrayTexts::toolTip(status, lang), toolTip);
    }

    // The tray keeps the result of a test for a while; the reason is the one
    // the settings pages show (without a core: nothing came back).
    void toolTipTellsTheLastTestForAWhile()
    {
        QSettings().setValue("Application/Language", 3);
        SystemTray tray(m_configuration, new RecordingHost);
        tray.setNoTrayNotifier([](const QString&, const QString&) {});
        m_status = {LinkType::Tcp, 55};
        tray.setStatusSource([this] { return m_status; });
        // Short, so that the test can see the result disappear. It must be set before the result
        // arrives, as must the longer value further down, which keeps the second result in place
        // while the language changes.
        tray.setTestResultLifetime(300);
        QCOMPARE(tray.toolTip(), QString("Zettik WiFi connected\nBattery 55 %"));
        // First the link, then the outcome: 2 is Bluetooth, -1 a failure and 0 a pass. m_status
        // says nothing about tests, so the line that appears comes from what the tray itself
        // remembers.
        tray.onConnTestResult(2, -1);
        QCOMPARE(
            tray.toolTip(),
            QString("Zettik WiFi connected\nBattery 55 %\nConnection test failed (Bluetooth): no answer within 15 s"));
        QTRY_COMPARE_WITH_TIMEOUT(tray.toolTip(), QString("Zettik WiFi connected\nBattery 55 %"), 3000);
        tray.setTestResultLifetime(60000);
        tray.onConnTestResult(3, 0);
        QCOMPARE(tray.toolTip(), QString("Zettik WiFi connected\nBattery 55 %\nConnection test passed (WiFi)"));
        // The tray has to word the tool tip again when the language changes, and the remembered
        // result has to be translated with it.
        m_configuration->setAppLang(Language::Italian);
        QTRY_COMPARE_WITH_TIMEOUT(
            tray.toolTip(), QString("Zettik connesso via WiFi\nBatteria 55 %\nTest di connessione riuscito (WiFi)"),
            3000);
    }

    // Once at the start, in the menu's language, and only when typing is
    // limited.
    void typingProblemIsToldOnceAtStart_data()
    {
        QTest::addColumn<int>("typing");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("notice");
        QTest::newRow("types everywhere") << int(TypingProblem::None) << 0 << "";
        QTest::newRow("de nothing") << int(TypingProblem::Nothing) << 0
                                    << "Zettik kann auf diesem Desktop nicht tippen: Scans werden gelesen, aber "
                                       "nicht eingegeben.";
        QTest::newRow("it XWayland only")
            << int(TypingProblem::XWaylandOnly) << 2
            << "Zettik digita solo nei programmi che girano sotto XWayland; gli altri non ricevono alcun tasto.";
        // The desktop's one question is announced before the first scan raises it.
        QTest::newRow("fr asks once") << int(TypingProblem::AsksOnce) << 1
                                      << QString::fromUtf8("À la première saisie, le bureau demande une fois si Zettik "
                                                           "peut piloter le clavier : autorisez-le pour que les scans "
                                                           "soient tapés.");
        QTest::newRow("en refused") << int(TypingProblem::Refused) << 3
                                    << "The desktop did not let Zettik type; the next scan asks again.";
    }

    void typingProblemIsToldOnceAtStart()
    {
        QFETCH(int, typing);
        QFETCH(int, lang);
        QFETCH(QString, notice);
        QSettings().setValue("Application/Language", lang);
        SystemTray tray(m_configuration, new RecordingHost);
        QStringList notices;
        tray.setNoTrayNotifier([&](const QString&, const QString& text) { notices << text; });
        // Long enough that the missing notification area says nothing here.
        tray.setTrayHostWait(60000);
        m_status.typing = TypingProblem(typing);
        tray.setStatusSource([this] { return m_status; });
        // The status source is set only after the tray exists, so the notice has to come later,
        // from the event loop. The wait leaves time for a second one too, which would make the
        // list differ.
        QTest::qWait(1500);
        QCOMPARE(notices, notice.isEmpty() ? QStringList() : QStringList{notice});
        QVERIFY(notice.isEmpty() || tray.toolTip().endsWith(notice));
    }

    // Locked, the menu shows grey and stays without reacting to the mouse; a
    // click on it brings the open settings window to the front instead.
    void lockedMenuRaisesOpenWindow_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("software") << 0;
        QTest::newRow("settings") << 1;
        QTest::newRow("quit") << 6;
        QTest::newRow("header") << -1;
    }

    void firstStartLocksTheMenuWhileTheWizardIsOpen()
    {
        m_configuration->setWizzardAlreadyRun(false);
        // The host emits sigLocked from within the tray's constructor. The tray must have
        // connected that signal before it asks for the first-run page, or the lock would be lost
        // and isLocked() would be false below.
        auto* host = new LockingHost;
        SystemTray tray(m_configuration, host);
        tray.setNoTrayNotifier([](const QString&, const QString&) {});
        QCOMPARE(host->requests, QStringList{"wizzard"});
        QVERIFY(tray.isLocked());
        QVERIFY(m_configuration->wizzardAlreadyRun());
    }

    void lockedMenuRaisesOpenWindow()
    {
        QFETCH(int, row);
        m_configuration->setPreferredSoftwares({"A", "b"});
        RecordingHost* host = new RecordingHost;
        QWidget settingsWindow;
        host->window = &settingsWindow;
        SystemTray tray(m_configuration, host);
        tray.setNoTrayNotifier([](const QString&, const QString&) {});
        QCoreApplication::processEvents();
        host->requests.clear(); // the first start asks for the first-run page
        tray.onDisabled(true);
        TrayMenu2* menu = tray.menu();
        QSignalSpy raise(menu, &TrayMenu2::sigRaiseOpenWindow);
        QImage unlocked;
        QImage locked;
        QImage hovered;
        bool dropDownOpened = false;
        // Runs inside the open menu, since trayActivated() below does not return until the menu
        // has closed. It takes the locked picture, one with the pointer on row 3 and one unlocked,
        // then locks the menu again for the click.
        QTimer::singleShot(100, this, [&] {
            QVERIFY(menu->isVisible() && menu->isLocked());
            locked = menu->grab().toImage();
            QTest::mouseMove(menu, rowCentre(3));
            hovered = menu->grab().toImage();
            menu->setLocked(false);
            unlocked = menu->grab().toImage();
            menu->setLocked(true);
            // If the click did open the drop-down, it would be held in the drop-down's loop. This
            // timer would then note that and close it, so the test fails with a message instead of
            // hanging.
            QTimer::singleShot(500, menu->softwareMenu(), [&] {
                dropDownOpened = menu->softwareMenu()->isVisible();
                menu->softwareMenu()->close();
            });
            // The positions come from m_menu's scaling although the click goes to the tray's menu;
            // both have the same resolution. Row -1 stands for the header.
            click(row < 0 ? QPoint(s(140), s(60)) : rowCentre(row), menu);
        });
        // Guards the test against a menu that stays open.
        QTimer::singleShot(3000, menu, &QWidget::hide);
        tray.trayActivated(QSystemTrayIcon::Trigger);
        QVERIFY(locked != unlocked);
        QCOMPARE(hovered, locked);
        QVERIFY(!dropDownOpened);
        QCOMPARE(raise.count(), 1);
        // The window has not been shown by the test, so becoming visible is proof that the click
        // reached it through the host's openWindow().
        QTRY_VERIFY(settingsWindow.isVisible());
        QVERIFY(host->requests.isEmpty());
    }

    // On the first day nothing is chosen nor preferred: the first row leads
    // to the settings, where the software is chosen, instead of opening an
    // empty drop-down that would hold the mouse.
    void nothingToChooseLeadsToSettings()
    {
        RecordingHost host;
        connect(m_menu, &TrayMenu2::sigSetup, &host, &PageHost::onSetup);
        showMenu();
        QVERIFY(m_menu->softwareMenu()->isEmpty());
        bool dropDownOpened = false;
        QTimer::singleShot(500, m_menu->softwareMenu(), [&] {
            dropDownOpened = m_menu->softwareMenu()->isVisible();
            m_menu->softwareMenu()->close();
        });
        // Must return at once. With a drop-down open it would come back only after the timer above
        // had closed it and set the flag.
        click(rowCentre(0));
        QVERIFY(!dropDownOpened);
        QCOMPARE(host.requests, QStringList{"setup"});
        QVERIFY(!m_menu->isVisible());
    }

    // At the right edge of the screen the drop-down still opens indented
    // under its row, whatever width a long name asks for.
    void dropDownStaysUnderItsRow()
    {
        m_configuration->setPreferredSoftwares({"A"});
        m_configuration->setSelectedSoftware(
            "Treuhand- und Revisionsgesellschaft Mittelland mit einem sehr langen Namen AG");
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::right() is the last column inside the rectangle, hence the + 1. On a screen 800
        // wide, a menu of 280 goes to 799 - 280 + 1 = 520 and covers columns 520 to 799.
        m_menu->move(screen.right() - m_menu->width() + 1, screen.top());
        m_menu->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_menu));
        QPoint opened;
        QTimer::singleShot(300, m_menu->softwareMenu(), [&] {
            opened = m_menu->softwareMenu()->pos();
            m_menu->softwareMenu()->close();
        });
        // The press alone opens the drop-down and returns when the timer has closed it, so
        // `opened` is filled in by the next line. At 96 dpi the expected place is 26 to the right
        // and 141 + 40 = 181 down, and 26 + 228 = 254 stays within the menu's 280.
        QTest::mousePress(m_menu, Qt::LeftButton, Qt::NoModifier, rowCentre(0));
        QCOMPARE(opened, m_menu->mapToGlobal(QPoint(s(26), s(141) + s(40))));
        QCOMPARE(m_menu->softwareMenu()->width(), s(228));
    }

    void activatingWhileOpenCloses()
    {
        SystemTray tray(m_configuration, new RecordingHost);
        tray.setNoTrayNotifier([](const QString&, const QString&) {});
        QTimer::singleShot(100, this, [&] {
            QVERIFY(tray.menu()->isVisible());
            tray.trayActivated(QSystemTrayIcon::DoubleClick);
        });
        // Guards the test against a menu that stays open.
        QTimer::singleShot(5000, tray.menu(), &QWidget::hide);
        QElapsedTimer clock;
        clock.start();
        tray.trayActivated(QSystemTrayIcon::Trigger);
        // The limit lies below the 5000 ms of the guard timer, so a menu closed by the guard does
        // not pass for one closed by the second activation.
        QVERIFY(clock.elapsed() < 4000);
        QVERIFY(!tray.menu()->isVisible());
    }

    void firstStartAsksForFirstRunPageOnce()
    {
        auto* host = new RecordingHost;
        SystemTray tray(m_configuration, host);
        tray.setNoTrayNotifier([](const QString&, const QString&) {});
        QCOMPARE(host->requests, QStringList{"wizzard"});
        auto* again = new RecordingHost;
        // Both trays share one configuration. The first has marked the first run as done there, so
        // the second must not ask again.
        SystemTray second(m_configuration, again);
        second.setNoTrayNotifier([](const QString&, const QString&) {});
        QVERIFY(again->requests.isEmpty());
    }

    // The offscreen platform has no notification area, like a desktop without one.
    void noTrayHostIsToldOnce()
    {
        SystemTray tray(m_configuration, new RecordingHost);
        QStringList notices;
        tray.setNoTrayNotifier([&](const QString&, const QString& text) { notices << text; });
        tray.setTrayHostWait(200);
        // Also a check: Qt Test fails the function if this warning does not come. It has to be
        // announced before the warning is logged.
        QTest::ignoreMessage(QtWarningMsg, "No notification area on this desktop: the tray icon cannot be shown");
        QTRY_COMPARE(notices.size(), 1);
        // Three times the wait set above, enough for a repeated notice to show up. The word looked
        // for afterwards is German, from the language set in init().
        QTest::qWait(600);
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().contains("nochmals"));
    }

    void messagesGoToTheLog_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("level");
        QTest::newRow("information") << 0 << int(QtDebugMsg);
        QTest::newRow("warning") << 1 << int(QtWarningMsg);
        QTest::newRow("error") << 2 << int(QtCriticalMsg);
    }

    void messagesGoToTheLog()
    {
        QFETCH(int, type);
        QFETCH(int, level);
        SystemTray tray(m_configuration, new RecordingHost);
        tray.setNoTrayNotifier([](const QString&, const QString&) {});
        // The title and the text are expected in one line, joined by a colon, at the level that
        // belongs to the type: 0 debug, 1 warning, 2 critical. A message at another level would
        // leave this expectation unmet and fail the test.
        QTest::ignoreMessage(QtMsgType(level), "Zettik Device: Connected by USB");
        tray.onShowMessage(type, "Zettik Device", "Connected by USB");
        tray.onShowMessage(7, "Zettik Device", "ignored");
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the classes with Q_OBJECT are defined in this source and not in a header.
QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
