/*
 * Opens the settings dialog in the test's own process, works its controls as a user would, and
 * compares what then stands in QSettings and Configuration. Static helpers find the controls by
 * text, object name, accessible name or position. Tests that need a scanner build an AppCore over
 * TCP, either to a simulator process or to a server that stays silent; useSimulatorOverTcp has to
 * run before that core is built. The settings are cleared before each test, while the
 * configuration file with the software names is written once for the whole run.
 */
#include "SimOverTcp.h"
#include "support/SimProcess.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/ConnectionTab.h"
#include "ui/NativePageHost.h"
#include "ui/QtTranslations.h"
#include "ui/SettingsDlg.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// An upper limit for the waits, which end as soon as their condition holds; raising it slows down
// failing runs, not passing ones.
constexpr int kConnectTimeoutMs = 20000;
constexpr int kReplyTimeoutMs = 5000;
constexpr int kMessagePollMs = 20;
// Handed to the core and the dialog as their own deadline, so the expected texts say "1 s".
// Changing it means changing those texts.
constexpr int kShortWaitMs = 1000;

// Neither sorted nor uniform in case, so the order Alpha, beta, Delta, Epsilon, Gamma in the
// dialog can come only from its own sorting.
const char kConfigFile[] = "[KREDITOR]\nKred1=Gamma\nKred2=beta\nKred3=Alpha\nKred4=Delta\nKred5=Epsilon\n";

} // namespace

class TestSettingsDlg : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Configuration* m_configuration = nullptr;

    // Rows count from 1, the found buttons from 0. Relies on the banking radio buttons coming
    // first among the dialog's radio buttons.
    static QRadioButton* radio(SettingsDlg& dialog, int row)
    {
        return dialog.findChildren<QRadioButton*>().at(row - 1);
    }
    // Tells banking rows from other combo boxes by their empty first item, not by name. A box
    // elsewhere in the dialog that starts with an empty item would be taken for a row as well and
    // could shift the numbering.
    static QComboBox* target(SettingsDlg& dialog, int row)
    {
        // The two language boxes come after the six banking boxes.
        QList<QComboBox*> boxes;
        for (QComboBox* box : dialog.findChildren<QComboBox*>()) {
            if (box->count() == 0 || box->itemText(0).isEmpty())
                boxes << box;
        }
        return boxes.at(row - 1);
    }
    static QComboBox* appLangBox(SettingsDlg& dialog) { return dialog.findChild<QComboBox*>("appLang"); }
    // Compares the whole text and gives null when no box carries it, so a reworded check box shows
    // up here first.
    static QCheckBox* check(SettingsDlg& dialog, const QString& text)
    {
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
            if (box->text() == text)
                return box;
        }
        return nullptr;
    }
    // The text has to match with its mnemonic sign, as in "Verbindung &testen".
    static QPushButton* button(SettingsDlg& dialog, const QString& text)
    {
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    // Clicks the real button, so the way from the button box to the dialog's accept and reject
    // handling is tested along with the result.
    static void press(SettingsDlg& dialog, QDialogButtonBox::StandardButton which)
    {
        dialog.findChild<QDialogButtonBox*>()->button(which)->click();
    }
    // Clears a banking row as a user does: the first (empty) item chosen by key.
    static void clearRow(SettingsDlg& dialog, int row) { QTest::keyClick(target(dialog, row), Qt::Key_Home); }
    // Answers every message box while it lives, keeping the texts.
    class MessageAnswerer
    {
    public:
        // A message box blocks its caller in an event loop of its own. The timer goes on firing
        // inside that loop, and accepting the box there lets the blocked call return.
        MessageAnswerer()
        {
            // The lambda captures this without a context object; that holds because m_timer is a
            // member and takes the connection with it when the answerer goes.
            QObject::connect(&m_timer, &QTimer::timeout, [this] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* box = qobject_cast<QMessageBox*>(widget);
                    if (box && box->isVisible()) {
                        texts << box->text();
                        box->accept();
                    }
                }
            });
            m_timer.start(kMessagePollMs);
        }
        // In the order the boxes were answered; its size tells how many appeared.
        QStringList texts;

    private:
        QTimer m_timer;
    };
    // A core connected to the simulator `sim` over TCP.
    void connectCore(SimProcess& sim, std::unique_ptr<AppCore>& core)
    {
        // A QVERIFY that fails in this helper returns from the helper alone. Callers therefore ask
        // QTest::currentTestFailed() before they use the core.
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        useSimulatorOverTcp(port);
        core = std::make_unique<AppCore>(nullptr, m_dir.path());
        QSignalSpy connection(core.get(), &AppCore::sigConnStatChanged);
        QVERIFY(connection.wait(kConnectTimeoutMs));
    }
    // A scanner that takes the connection and never says a word.
    void connectMuteCore(QTcpServer& mute, std::unique_ptr<AppCore>& core)
    {
        // Port 0 lets the system pick a free one, which is read back with serverPort().
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        useSimulatorOverTcp(mute.serverPort());
        core = std::make_unique<AppCore>(nullptr, m_dir.path());
        // Shortens the test of a silent scanner to 1 s, so that it ends well within the limits of
        // the waits.
        core->setConnectionTestTimeout(kShortWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(core->connectionStatus()), 3, kConnectTimeoutMs);
    }
    // Searches by the name a screen reader would announce, so a changed accessible name makes this
    // return null.
    static QLineEdit* field(QWidget* parent, const QString& accessibleName)
    {
        for (QLineEdit* edit : parent->findChildren<QLineEdit*>()) {
            if (edit->accessibleName() == accessibleName)
                return edit;
        }
        return nullptr;
    }
    // An absent label gives a readable text instead of a null pointer, so the failure message of
    // the calling check names the label.
    static QString labelText(SettingsDlg& dialog, const char* name)
    {
        const auto* label = dialog.findChild<QLabel*>(name);
        return label ? label->text() : QString("(no label %1)").arg(name);
    }
    // A snapshot of every key and value, so comparing two of them also finds keys that were added
    // or removed.
    static QMap<QString, QVariant> allSettings()
    {
        QSettings settings;
        QMap<QString, QVariant> values;
        for (const QString& key : settings.allKeys())
            values.insert(key, settings.value(key));
        return values;
    }

private slots:
    void initTestCase()
    {
        // Organisation and application name decide which store a default-constructed QSettings
        // opens, so they are set before the first one is used.
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        QCoreApplication::setApplicationVersion("0.8.0b");
        QFile file(m_dir.filePath("ZkPenConfig.cci"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kConfigFile);
    }

    void init()
    {
        // Cleared before the Configuration is built, so it starts without values left by the
        // previous test.
        QSettings().clear();
        // A file left behind would make cancelStoresNothing fail, which expects none after Cancel.
        QFile::remove(Configuration::autostartFile());
        m_configuration = new Configuration(nullptr, m_dir.path());
    }

    // The dialogs are local to the tests and already gone here, so none is left holding the
    // deleted configuration.
    void cleanup() { delete m_configuration; }

    // Rows keep the stored order while the list inside each box is sorted: Gamma stands in row 1
    // although Alpha is the first name offered. Rows 5 and 6 have no name, so their radio buttons
    // are disabled.
    void fourPreferredNames()
    {
        m_configuration->setPreferredSoftwares({"Gamma", "beta", "Alpha", "Delta"});
        m_configuration->setSelectedSoftware("Alpha");
        SettingsDlg dialog(nullptr, m_configuration, 0);
        // Sorted case-insensitively below an empty first item.
        QComboBox* first = target(dialog, 1);
        QCOMPARE(first->itemText(1), QString("Alpha"));
        QCOMPARE(first->itemText(2), QString("beta"));
        const QStringList shown = {"Gamma", "beta", "Alpha", "Delta", "", ""};
        for (int row = 1; row <= 6; ++row) {
            QCOMPARE(target(dialog, row)->currentText(), shown.at(row - 1));
            QCOMPARE(radio(dialog, row)->isEnabled(), row <= 4);
            QCOMPARE(radio(dialog, row)->isChecked(), row == 3);
        }
    }

    // When the selected row 3 is emptied, the selection goes to row 1, not to row 2 directly above
    // it. OK then stores the two remaining names with Gamma as the selected one.
    void clearingTheCheckedRow()
    {
        m_configuration->setPreferredSoftwares({"Gamma", "beta", "Alpha"});
        m_configuration->setSelectedSoftware("Alpha");
        SettingsDlg dialog(nullptr, m_configuration, 0);
        clearRow(dialog, 3);
        QVERIFY(!radio(dialog, 3)->isEnabled());
        QVERIFY(radio(dialog, 1)->isChecked());
        press(dialog, QDialogButtonBox::Ok);
        QCOMPARE(m_configuration->preferredSoftwares(), QStringList({"Gamma", "beta"}));
        QCOMPARE(m_configuration->selectedSoftware(), QString("Gamma"));
    }

    // Row 1 has no row above it: the removed software is no longer shown as
    // the selected one (no disabled button stays checked), and on OK the
    // remaining first name takes over.
    void clearingCheckedFirstRow()
    {
        m_configuration->setPreferredSoftwares({"Gamma", "beta"});
        m_configuration->setSelectedSoftware("Gamma");
        SettingsDlg dialog(nullptr, m_configuration, 0);
        clearRow(dialog, 1);
        QVERIFY(!radio(dialog, 1)->isEnabled());
        QVERIFY(!radio(dialog, 1)->isChecked());
        // Row 2 has a name, yet it is not checked at once; it becomes the selected one when OK is
        // pressed.
        QVERIFY(!radio(dialog, 2)->isChecked());
        press(dialog, QDialogButtonBox::Ok);
        QCOMPARE(m_configuration->selectedSoftware(), QString("beta"));
    }

    void emptyMiddleRowIsDropped()
    {
        m_configuration->setPreferredSoftwares({"Alpha", "beta", "Gamma"});
        SettingsDlg dialog(nullptr, m_configuration, 0);
        // Leaves a gap between rows 1 and 3. The stored list closes it, so Gamma moves up to
        // second place.
        clearRow(dialog, 2);
        press(dialog, QDialogButtonBox::Ok);
        QCOMPARE(m_configuration->preferredSoftwares(), QStringList({"Alpha", "Gamma"}));
    }

    // The dialog shows a stored Italian as Italian, and OK keeps it.
    void italianDialogLanguageIsKept()
    {
        QSettings().setValue("Application/Language", 2);
        SettingsDlg dialog(nullptr, m_configuration, 0);
        QCOMPARE(appLangBox(dialog)->currentText(), QString("Italiano"));
        press(dialog, QDialogButtonBox::Ok);
        QCOMPARE(QSettings().value("Application/Language").toInt(), 2);
    }

    // OK stores what the user changed and nothing else: every other value
    // stays as stored, also one the dialog cannot show as it is.
    void okStoresOnlyWhatChanged()
    {
        QSettings settings;
        settings.setValue("Application/Language", 1);
        settings.setValue("Reader/Language", 2);
        // Above 65535, the highest TCP port number. Writing back what a port field can show would
        // replace it, which the comparison at the end would notice.
        settings.setValue("Debug/WebChannelPort", 70000);
        settings.setValue("Debug/WebSource", "https://front.example.ch");
        settings.setValue("Debug/UseTls", false);
        settings.setValue("Softwares/Preferred", QStringList{"Alpha", "beta"});
        settings.setValue("Softwares/Selected", "beta");
        settings.sync();
        // Taken before the dialog is built, so a value written by merely opening it would count as
        // a difference too.
        QMap<QString, QVariant> expected = allSettings();
        SettingsDlg dialog(nullptr, m_configuration, 6);
        check(dialog, "Suppress keyboard transmission")->click();
        press(dialog, QDialogButtonBox::Ok);
        // The clicked check box is the single expected change; the whole store is compared, not
        // just this key.
        expected.insert("Debug/TxOff", true);
        QCOMPARE(allSettings(), expected);
    }

    // An unknown suffix is replaced by .jpg, a known one is turned to lower case, and a name
    // without one gets .jpg added.
    void imageFileSuffix_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown suffix") << "/tmp/x/scan.xyz"
                                        << "/tmp/x/scan.jpg";
        QTest::newRow("upper-case suffix") << "/tmp/x/scan.PNG"
                                           << "/tmp/x/scan.png";
        QTest::newRow("no suffix") << "/tmp/x/scan"
                                   << "/tmp/x/scan.jpg";
    }

    void imageFileSuffix()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, shown);
        SettingsDlg dialog(nullptr, m_configuration, 0);
        QString startedAt;
        // Takes the place of the file dialog, which would block the test. It keeps the folder the
        // dialog wanted to start in and returns the chosen path.
        dialog.setFileAsker([&](QWidget*, const QString&, const QString& dir, const QString&) {
            startedAt = dir;
            return chosen;
        });
        button(dialog, "Durchsuchen...")->click();
        // The settings are empty, so there is no earlier file whose folder could be used.
        QCOMPARE(startedAt, QDir::homePath());
        bool found = false;
        // The field is recognised by being read-only and holding the expected text, so the test
        // does not depend on its position.
        for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>())
            found = found || (edit->isReadOnly() && edit->text() == shown);
        QVERIFY(found);
    }

    void okStoresEveryDebugSwitch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        // The state the box shows while nothing is stored; clicking it must store the opposite.
        QTest::addColumn<bool>("fallback");
        QTest::newRow("logging") << "Enable Logging (to ~/Zettik.log)"
                                 << "Debug/DoLogging" << false;
        QTest::newRow("device log") << "Also log device communication"
                                    << "Debug/DevComLog" << true;
        QTest::newRow("find wifi") << "Suppress Front findWifiNetworks calls"
                                   << "Debug/SuppressFindWifi" << false;
        QTest::newRow("scale") << "Don't scale browser window"
                               << "Debug/DontScaleBrowser" << false;
        QTest::newRow("web source") << "Use Front from web source"
                                    << "Debug/UseWebSource" << false;
        QTest::newRow("rotate") << "Rotate frames by 90 deg. (restart app when changed)"
                                << "Debug/Rot90" << false;
        QTest::newRow("typing") << "Suppress keyboard transmission"
                                << "Debug/TxOff" << false;
        QTest::newRow("result") << "Suppress Result of Scan message"
                                << "Debug/SupressScanResult" << false;
        QTest::newRow("battery") << "Ask Device for Battery Status all 10 secs"
                                 << "Debug/AskBatStat" << true;
        QTest::newRow("fonts") << "Support Codelines in all Fonts"
                               << "Application/RclAllFonts" << true;
        QTest::newRow("start with the desktop") << "Mit dem Desktop starten"
                                                << "Application/StartWithDesktop" << false;
        QTest::newRow("tls") << "Use TLS on next BT and TCP connection"
                             << "Debug/UseTls" << true;
    }

    void okStoresEveryDebugSwitch()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(bool, fallback);
        SettingsDlg dialog(nullptr, m_configuration, 6);
        QCheckBox* box = check(dialog, text);
        QVERIFY(box);
        // Checks the default first. A wrong one would otherwise make the click store the opposite
        // of what the row expects, with a less clear message.
        QCOMPARE(box->isChecked(), fallback);
        box->click();
        press(dialog, QDialogButtonBox::Ok);
        QCOMPARE(QSettings().value(key).toBool(), !fallback);
        // Untouched, so not written.
        QVERIFY(!QSettings().contains("Debug/WebChannelPort"));
        QVERIFY(!QSettings().contains("Debug/WebSource"));
    }

    // A software choice the configuration file does not back is kept: the
    // stored names are shown marked, the file's lack is told once, and OK
    // after a change elsewhere leaves the banking rows as stored.
    void unlistedSoftwareIsKept_data()
    {
        QTest::addColumn<QByteArray>("cci");
        QTest::addColumn<int>("messages");
        // A file whose sole entry is "<nicht definiert>" counts as listing no software and is
        // reported once. A file that lists other names is not reported, even though "Retired" is
        // not among them.
        QTest::newRow("file lists none") << QByteArray("[KREDITOR]\nKred1=<nicht definiert>\n") << 1;
        QTest::newRow("file lists others") << QByteArray(kConfigFile) << 0;
    }

    void unlistedSoftwareIsKept()
    {
        QFETCH(QByteArray, cci);
        QFETCH(int, messages);
        QTemporaryDir install;
        QFile file(install.filePath("ZkPenConfig.cci"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(cci) == cci.size());
        // Closed before the Configuration is built, so the buffered content is on disk when it is
        // read.
        file.close();
        Configuration configuration(nullptr, install.path());
        QSettings().setValue("Softwares/Preferred", QStringList{"Alpha", "Retired"});
        QSettings().setValue("Softwares/Selected", "Retired");
        // Decides whether row 1 carries the note: Alpha stands in the second file but not in the
        // first, while Retired stands in neither.
        const bool alphaListed = cci.contains("Alpha");

        // Has to exist before the dialog, because the message comes up while the dialog is being
        // constructed and would block there.
        MessageAnswerer answerer;
        SettingsDlg dialog(nullptr, &configuration, 6);
        QCOMPARE(answerer.texts.size(), messages);
        QCOMPARE(target(dialog, 1)->currentText(),
                 alphaListed ? QString("Alpha") : QString("Alpha (nicht in der Konfigurationsdatei)"));
        QCOMPARE(target(dialog, 2)->currentText(), QString("Retired (nicht in der Konfigurationsdatei)"));
        QVERIFY(radio(dialog, 2)->isChecked());
        check(dialog, "Suppress keyboard transmission")->click();
        press(dialog, QDialogButtonBox::Ok);
        QCOMPARE(QSettings().value("Softwares/Preferred").toStringList(), QStringList({"Alpha", "Retired"}));
        QCOMPARE(QSettings().value("Softwares/Selected").toString(), QString("Retired"));
        QVERIFY(QSettings().value("Debug/TxOff").toBool());
    }

    // A changed row stores the names, never the note beside a kept one.
    void changedRowsStoreNamesWithoutNote()
    {
        QSettings().setValue("Softwares/Preferred", QStringList{"Gamma", "Retired"});
        QSettings().setValue("Softwares/Selected", "Retired");
        SettingsDlg dialog(nullptr, m_configuration, 4);
        QComboBox* first = target(dialog, 1);
        // The items carry the bare name as their data. The visible text may have the note added,
        // so the search does not go by text.
        first->setCurrentIndex(first->findData("Alpha"));
        press(dialog, QDialogButtonBox::Ok);
        // Row 2 was not touched, but the whole list is written, so its name is stored again and
        // must come out without the note.
        QCOMPARE(m_configuration->preferredSoftwares(), QStringList({"Alpha", "Retired"}));
        QCOMPARE(m_configuration->selectedSoftware(), QString("Retired"));
    }

    void cancelStoresNothing()
    {
        m_configuration->setPreferredSoftwares({"Alpha", "beta"});
        QSettings().setValue("Debug/TxOff", true);
        const QMap<QString, QVariant> before = allSettings();
        SettingsDlg dialog(nullptr, m_configuration, 0);
        // Flips every check box, the one for starting with the desktop included; that one is why
        // the autostart file is checked at the end.
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            box->click();
        clearRow(dialog, 1);
        appLangBox(dialog)->setCurrentIndex(2);
        dialog.findChild<QSpinBox*>()->setValue(4000);
        press(dialog, QDialogButtonBox::Cancel);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(allSettings(), before);
        QVERIFY(!QFile::exists(Configuration::autostartFile()));
    }

    // The key the scanners use is pasted on the debug tab: stored at once in
    // the user's private file, never shown again; what is no key is refused
    // with the reason, and the dialog says where the key goes while none is there.
    void tlsKeyOnDebugTab()
    {
        const QString path = m_configuration->userTlsKeyFile();
        // Removed first, because the hint where the key goes is shown while no key is stored.
        // Clearing the settings does not touch this file.
        QFile::remove(path);
        SettingsDlg dialog(nullptr, m_configuration, 6);
        auto* field = dialog.findChild<QLineEdit*>("tlsKey");
        QVERIFY(field && field->echoMode() == QLineEdit::Password);
        // Joins the texts of all labels, so the checks hold wherever in the dialog a message
        // appears, and the key can be searched for everywhere.
        auto shown = [&dialog] {
            QStringList texts;
            for (QLabel* label : dialog.findChildren<QLabel*>())
                texts << label->text();
            return texts.join('\n');
        };
        QVERIFY2(shown().contains("goes into " + path), qPrintable(shown()));

        // Five hex digits do not make whole bytes, so this is refused, and no file may be left
        // behind.
        field->setText("12345");
        button(dialog, "Store key")->click();
        QVERIFY(shown().contains("does not hold 1 to 16 bytes"));
        QVERIFY(!QFile::exists(path));

        // 32 hex digits make 16 bytes, the longest key accepted.
        field->setText("00112233445566778899aabbccddeeff");
        button(dialog, "Store key")->click();
        QVERIFY(field->text().isEmpty());
        QVERIFY2(shown().contains("TLS key stored in " + path), qPrintable(shown()));
        QVERIFY(!shown().contains("00112233"));
        // Masks out the read permissions of group and others and expects nothing to remain.
        QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        // The file is outside the settings store, so a later test would otherwise start with this
        // key.
        QFile::remove(path);
    }

    void linkTypeOfConnectionTab()
    {
        QSettings().setValue("Device/Transport", 2);
        SettingsDlg dialog(nullptr, m_configuration, 0);
        QCOMPARE(dialog.linkType(), LinkType::Bluetooth);
        // The first dialog has read its link already; the new value shows in a dialog built
        // afterwards.
        QSettings().setValue("Device/Transport", 0);
        SettingsDlg none(nullptr, m_configuration, 0);
        QCOMPARE(none.linkType(), LinkType::None);
    }

    void infoTabShowsTheRunningQt()
    {
        SettingsDlg dialog(nullptr, m_configuration, 5);
        bool found = false;
        // qVersion() gives the version of the library loaded at run time, which can differ from
        // the one compiled against. The closing tag keeps a longer version number from matching.
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            found = found || label->text().contains(QStringLiteral("Qt %1</a>").arg(qVersion()));
        QVERIFY(found);
    }

    // OK asks the device to switch its link only when the user chose
    // another one than the stored link.
    void okSwitchesTheLinkOnlyWhenChanged()
    {
        SimProcess sim({});
        std::unique_ptr<AppCore> core;
        connectCore(sim, core);
        if (QTest::currentTestFailed())
            return;

        NativePageHost host(core->configuration());
        // Empty for the first run, which presses OK with the link left as it is. The runner holds
        // a reference, so the value set below reaches the second run.
        QString chosen;
        host.setDialogRunner([&chosen](SettingsDlg& dialog) {
            for (QToolButton* button : dialog.findChildren<QToolButton*>()) {
                if (button->text() == chosen)
                    button->click();
            }
            // Stands for pressing OK, as the runner replaces the dialog's own event loop and
            // nobody else would end it.
            dialog.handleOk();
            return dialog.result();
        });
        host.onSetup();
        chosen = "USB";
        host.onSetup();
        // Gives the index of the matching line, or a negative number when none came in time, so it
        // is checked before it is used with at().
        const int switched = sim.waitForLine("^RX 0x1203 ", kReplyTimeoutMs);
        QVERIFY2(switched >= 0, qPrintable(sim.lines.join('\n')));
        // The one request is the second dialog's, for USB (interface 0).
        QVERIFY2(sim.lines.at(switched).endsWith(" 00"), qPrintable(sim.lines.at(switched)));
        // The count covers both runs: a request sent by the first OK would make it two.
        QCOMPARE(sim.lines.filter(QRegularExpression("^RX 0x1203 ")).size(), 1);
    }

    // The access points come from a simulated scanner through the core.
    void connectOnlyToAListedAccessPoint()
    {
        SimProcess sim({});
        std::unique_ptr<AppCore> core;
        connectCore(sim, core);
        if (QTest::currentTestFailed())
            return;

        SettingsDlg dialog(nullptr, core->configuration(), 1);
        auto* list = dialog.findChild<QListWidget*>();
        QPushButton* connectButton = button(dialog, "Connect");
        QVERIFY(!connectButton->isEnabled());
        button(dialog, "Search")->click();
        QCOMPARE(list->item(0)->text(), QString("searching..."));
        // The note that the search is running is a list row like the others and can be selected,
        // but it must not count as an access point.
        list->setCurrentRow(0);
        QVERIFY(!connectButton->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, kReplyTimeoutMs);
        QCOMPARE(list->item(0)->text(), QString("Guest"));
        // Row 0 was selected before the results came. Filling the list has to drop that selection,
        // or Connect would be enabled for a network the user did not pick.
        QVERIFY(!connectButton->isEnabled());
        list->setCurrentRow(0);
        QVERIFY(connectButton->isEnabled());
        // Found by position: another line edit placed before it in the dialog would shift the
        // index.
        dialog.findChildren<QLineEdit*>().at(1)->setText("secret");
        connectButton->click();
        // The simulator's log is the proof that the click led to a request on the link, not just
        // to a change in the dialog.
        QVERIFY2(sim.waitForLine("^RX 0x120d ", kReplyTimeoutMs) >= 0, qPrintable(sim.lines.join('\n')));
    }

    void failureInWords_data()
    {
        QTest::addColumn<QString>("linkError");
        QTest::addColumn<QString>("shown");
        QTest::newRow("test deadline") << "no answer within 15000 ms"
                                       << "keine Antwort innerhalb von 15 s";
        // 200 ms would come out as 0 s if the fraction were dropped; at least 1 s is expected.
        QTest::newRow("switch deadline") << "no answer to the switch within 200 ms"
                                         << "keine Antwort innerhalb von 1 s";
        QTest::newRow("key refused") << "TLS handshake error -7780"
                                     << "Schlüssel abgelehnt (den TLS-Schlüssel im Register «Debug» prüfen)";
        QTest::newRow("handshake timeout") << "TLS handshake timeout"
                                           << "keine Antwort auf die Verschlüsselung";
        QTest::newRow("port closed") << "TCP Connection refused"
                                     << "Verbindung abgewiesen (Host und Port prüfen)";
        QTest::newRow("unknown host") << "cannot resolve IP address for scanner: Host not found"
                                      << "Host-Name nicht gefunden";
        QTest::newRow("no text") << ""
                                 << "Grund unbekannt";
        // Text that matches no known cause is passed on as it is, cut to 120 characters.
        QTest::newRow("long text is cut") << QString(500, 'x') << QString(120, 'x');
    }

    void failureInWords()
    {
        QFETCH(QString, linkError);
        QFETCH(QString, shown);
        QCOMPARE(ConnectionTab::failureText(linkError), shown);
    }

    // With Qt's texts in German the socket says why in German; it is still understood.
    void translatedSocketErrorInWords()
    {
        // Set before the translations are created, so that they load the German texts.
        m_configuration->setAppLang(Language::German);
        QtTranslations translations(m_configuration);
        const QString refused = QCoreApplication::translate("QNativeSocketEngine", "Connection refused");
        // Guards the test itself: without a loaded translation both texts would be equal, and the
        // check below would prove nothing about German.
        QVERIFY(refused != "Connection refused");
        QCOMPARE(ConnectionTab::failureText("TCP " + refused), QString("Verbindung abgewiesen (Host und Port prüfen)"));
    }

    // Umlauts sort with their letter, as in a Swiss phone book.
    void softwareNamesSortLikeASwissReader()
    {
        QTemporaryDir install;
        QFile file(install.filePath("ZkPenConfig.cci"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The byte \xC4 is "Ä" in Latin-1, while the expected name is given in UTF-8, so the
        // decoding of the file is checked as well. The escape ends before the "r", which is no hex
        // digit.
        file.write("[KREDITOR]\nKred1=Zebra\nKred2=\xC4rztekasse\nKred3=Arzt\nKred4=beta\nKred5=Abacus\n");
        file.close();
        Configuration configuration(nullptr, install.path());
        SettingsDlg dialog(nullptr, &configuration, 4);
        QStringList order;
        // Starts at 1 to pass over the empty first item.
        for (int i = 1; i < target(dialog, 1)->count(); ++i)
            order << target(dialog, 1)->itemText(i);
        // By character code "Ä" would land behind Zebra. Treated like "A" it follows Arzt, as
        // "Arzt" runs out one letter before "Arzte" does.
        QCOMPARE(order, QStringList({"Abacus", "Arzt", QString::fromUtf8("Ärztekasse"), "beta", "Zebra"}));
    }

    // A software already named in one row is offered greyed out in the others,
    // and free again once that row lets it go.
    void aSoftwareStandsInOneRowOnly()
    {
        m_configuration->setPreferredSoftwares({"Gamma", "beta"});
        SettingsDlg dialog(nullptr, m_configuration, 4);
        // Reads the enabled flag of the item in the box's model; a name in use elsewhere stays in
        // the list and merely cannot be chosen.
        auto offered = [&dialog](int row, const QString& name) {
            QComboBox* box = target(dialog, row);
            auto* model = qobject_cast<QStandardItemModel*>(box->model());
            return model->item(box->findData(name))->isEnabled();
        };
        // A row does not block its own name, otherwise its current choice would be greyed out.
        QVERIFY(offered(1, "Gamma"));
        QVERIFY(!offered(1, "beta"));
        QVERIFY(!offered(2, "Gamma"));
        QVERIFY(!offered(3, "Gamma") && !offered(3, "beta") && offered(3, "Alpha"));
        // The name has to be released while the dialog is still open, without OK.
        clearRow(dialog, 1);
        QVERIFY(offered(2, "Gamma"));
        QVERIFY(offered(3, "Gamma"));
    }

    // A screen reader names every control a user can reach with the keyboard.
    void everyControlHasAName()
    {
        SettingsDlg dialog(nullptr, m_configuration, 0);
        QStringList unnamed;
        for (QWidget* widget : dialog.findChildren<QWidget*>()) {
            // A spin box's own field is named by the spin box.
            const bool inSpinBox = qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr;
            // Leaves out widgets that Tab does not reach and those that pass the focus on to
            // another widget, which is then checked in their place.
            if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || inSpinBox)
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            // Collected instead of failing at once, so one run lists all the controls without a
            // name.
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QString("%1 %2").arg(widget->metaObject()->className(), widget->objectName());
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }

    // Tab goes through each page as it reads: row by row, left to right.
    void tabOrderFollowsTheLayout()
    {
        SettingsDlg dialog(nullptr, m_configuration, 0);
        // Layouts set the final geometry when the dialog is shown; before that the positions
        // compared below would mean nothing.
        dialog.show();
        auto* tabs = dialog.findChild<QTabWidget*>();
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QWidget* page = tabs->widget(tab);
            QList<QWidget*> chain;
            // The focus chain is a ring through the whole dialog, so the walk ends when it is back
            // at the start. It is filtered to the visible Tab stops of the current page.
            for (QWidget* w = dialog.nextInFocusChain(); w != &dialog; w = w->nextInFocusChain()) {
                if (page->isAncestorOf(w) && w->isVisibleTo(page) && (w->focusPolicy() & Qt::TabFocus) &&
                    !w->focusProxy())
                    chain << w;
            }
            for (int i = 1; i < chain.size(); ++i) {
                // Compared are the two boxes (or controls) side by side in
                // their closest common container: a column is read to its end.
                QWidget* common = chain.at(i - 1)->parentWidget();
                // Ends at the page at the latest, since both widgets were picked as its
                // descendants.
                while (!common->isAncestorOf(chain.at(i)))
                    common = common->parentWidget();
                // Climbs from a control to the direct child of the common container. Both
                // rectangles then have the same parent, so their coordinates can be compared.
                auto branch = [common](QWidget* w) {
                    while (w->parentWidget() != common)
                        w = w->parentWidget();
                    return w->geometry();
                };
                const QRect before = branch(chain.at(i - 1));
                const QRect after = branch(chain.at(i));
                // True when the vertical ranges overlap: 10 to 30 and 12 to 32 are one line, 10 to
                // 30 and 40 to 60 are not. On one line the later control must lie further right,
                // otherwise it must lie below.
                const bool sameLine = after.top() < before.bottom() && before.top() < after.bottom();
                QVERIFY2(
                    sameLine ? after.left() > before.left() : after.top() >= before.bottom(),
                    qPrintable(QString("tab %1: %2 then %3")
                                   .arg(tabs->tabText(tab),
                                        QAccessible::queryAccessibleInterface(chain.at(i - 1))->text(QAccessible::Name),
                                        QAccessible::queryAccessibleInterface(chain.at(i))->text(QAccessible::Name))));
            }
        }
    }

    // A link chosen while no scanner is connected is kept, said, and shown
    // again when the dialog reopens.
    void linkChosenWithoutScannerIsKept()
    {
        QSettings().setValue("Device/Transport", 1);
        AppCore core(nullptr, m_dir.path());
        NativePageHost host(core.configuration());
        QString note;
        host.setDialogRunner([&note](SettingsDlg& dialog) {
            dialog.connectionTab()->linkButton(LinkType::Tcp)->click();
            // Read before OK, while the dialog still exists; the check itself follows after
            // onSetup has returned.
            note = labelText(dialog, "linkChoice");
            dialog.handleOk();
            return dialog.result();
        });
        host.onSetup();
        QCOMPARE(note, QString("WiFi wird verwendet, sobald der Scanner verbunden ist."));
        // The choice waits in the core, as there is no scanner that could be told to switch.
        QCOMPARE(core.pendingLinkType(), LinkType::Tcp);
        // A new dialog on the same configuration has to find the waiting choice, although the link
        // stored at the start was another one.
        SettingsDlg reopened(nullptr, core.configuration(), 0);
        QVERIFY(reopened.connectionTab()->linkButton(LinkType::Tcp)->isChecked());
        QVERIFY(reopened.connectionTab()->linkButton(LinkType::Tcp)->text().startsWith(QString::fromUtf8("✓")));
        QVERIFY(!reopened.connectionTab()->linkButton(LinkType::Usb)->isChecked());
    }

    // The test on the connection tab ends in words, also when the scanner
    // never answers or the computer has no Bluetooth.
    void connectionTestInWords_data()
    {
        QTest::addColumn<bool>("mute");
        QTest::addColumn<LinkType>("chosen");
        QTest::addColumn<QString>("said");
        QTest::newRow("scanner answers") << false << LinkType::Tcp << "Verbindung über WiFi steht.";
        // The silent server takes the connection but does not answer the switch, so the core's
        // shortened deadline of 1 s ends the test.
        QTest::newRow("switch unanswered")
            << true << LinkType::Usb << "Keine Verbindung über USB: keine Antwort innerhalb von 1 s.";
        QTest::newRow("no bluetooth") << false << LinkType::Bluetooth << "Bluetooth ist aus";
    }

    // A scanner that holds another key refuses the test's handshake; the
    // dialog says so instead of a success at the socket level.
    void keyRefusedInWords()
    {
        // The simulator holds a different key from the one stored below, so the TCP connection
        // succeeds and the TLS handshake fails.
        SimProcess sim({"--tls", "--psk", "ffeeddccbbaa99887766554433221100"});
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        useSimulatorOverTcp(port);
        QSettings().setValue("Debug/UseTls", true);
        // Key and TLS switch are in place before the core is built, so its first connection
        // already uses them.
        QVERIFY(m_configuration->storeTlsKey("00112233445566778899aabbccddeeff", nullptr));
        AppCore core(nullptr, m_dir.path());
        SettingsDlg dialog(nullptr, core.configuration(), 0);
        QPushButton* test = button(dialog, "Verbindung &testen");
        test->click();
        // The button is disabled while the test runs, so its return to enabled marks the end,
        // whatever the outcome.
        QTRY_VERIFY_WITH_TIMEOUT(test->isEnabled(), kConnectTimeoutMs);
        QVERIFY2(labelText(dialog, "testResult").startsWith("Keine Verbindung über WiFi: Schlüssel abgelehnt"),
                 qPrintable(labelText(dialog, "testResult")));
        QFile::remove(m_configuration->userTlsKeyFile());
    }

    void connectionTestInWords()
    {
        QFETCH(bool, mute);
        QFETCH(LinkType, chosen);
        QFETCH(QString, said);
        SimProcess sim({});
        // Declared before the core, so it is destroyed after it and the server outlives the
        // connection made to it.
        QTcpServer muteServer;
        std::unique_ptr<AppCore> core;
        if (mute)
            connectMuteCore(muteServer, core);
        else
            connectCore(sim, core);
        if (QTest::currentTestFailed())
            return;
        // The expected text holds just for a computer without Bluetooth; elsewhere the row is
        // skipped, not failed.
        if (chosen == LinkType::Bluetooth && core->isBluetoothAvailable())
            QSKIP("this computer has Bluetooth");
        SettingsDlg dialog(nullptr, core->configuration(), 0);
        ConnectionTab* tab = dialog.connectionTab();
        tab->linkButton(chosen)->click();
        QPushButton* test = button(dialog, "Verbindung &testen");
        test->click();
        QTRY_VERIFY_WITH_TIMEOUT(test->isEnabled(), kConnectTimeoutMs);
        QVERIFY2(labelText(dialog, "testResult").contains(said), qPrintable(labelText(dialog, "testResult")));
    }

    // Once the scanner is connected its addresses appear on the open tab,
    // except where the user is typing one of his own.
    void addressesComeFromTheScanner()
    {
        SimProcess sim({"--bt-address", "0A0B0C0D0E0F", "--bt-port", "3"});
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        useSimulatorOverTcp(port);
        AppCore core(nullptr, m_dir.path());
        SettingsDlg dialog(nullptr, core.configuration(), 0);
        ConnectionTab* tab = dialog.connectionTab();
        QLineEdit* host = field(tab, "Host des Scanners (Name oder IP-Adresse)");
        QLineEdit* bluetooth = field(tab, "Bluetooth-Adresse des Scanners");
        // The host field is filled by what the simulator reports, not by the address the
        // connection was made with. The Bluetooth address, given without separators, is expected
        // in pairs with colons.
        QTRY_COMPARE_WITH_TIMEOUT(host->text(), QString("ZettikSim"), kConnectTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(bluetooth->text(), QString("0A:0B:0C:0D:0E:0F"), kConnectTimeoutMs);
        QCOMPARE(tab->findChild<QSpinBox*>(QString(), Qt::FindChildrenRecursively)->value(), 9000);
        QTRY_VERIFY2(labelText(dialog, "scannerState").contains("verbunden über WiFi"),
                     qPrintable(labelText(dialog, "scannerState")));

        // A second dialog, opened when the addresses are already known, so its host field starts
        // filled and has to be cleared for typing.
        SettingsDlg typing(nullptr, core.configuration(), 0);
        QLineEdit* ownHost = field(typing.connectionTab(), "Host des Scanners (Name oder IP-Adresse)");
        ownHost->clear();
        QTest::keyClicks(ownHost, "scanner.office");
        // Changes an address while the host is being edited. The wait then leaves time for a
        // refresh, which must not overwrite the typed text.
        core.configuration()->setBtAddr(0x112233445566);
        QTest::qWait(1500);
        QCOMPARE(ownHost->text(), QString("scanner.office"));
    }

    // A search for WiFi networks ends: at once without a scanner, after the
    // deadline with one that does not answer.
    void wifiSearchEnds()
    {
        {
            // No core stands behind this configuration, so the search has to end within the click
            // itself; hence the check without a wait.
            SettingsDlg dialog(nullptr, m_configuration, 1);
            button(dialog, "Search")->click();
            QVERIFY(labelText(dialog, "apState").startsWith("Kein Scanner verbunden"));
            QCOMPARE(dialog.findChild<QListWidget*>()->count(), 0);
        }
        QTcpServer muteServer;
        std::unique_ptr<AppCore> core;
        connectMuteCore(muteServer, core);
        if (QTest::currentTestFailed())
            return;
        SettingsDlg dialog(nullptr, core->configuration(), 1);
        // Shortens the dialog's own deadline, which is separate from the connection test timeout
        // set on the core.
        dialog.setApSearchTimeout(kShortWaitMs);
        button(dialog, "Search")->click();
        QCOMPARE(dialog.findChild<QListWidget*>()->item(0)->text(), QString("searching..."));
        QTRY_VERIFY_WITH_TIMEOUT(
            labelText(dialog, "apState").startsWith("Keine Antwort des Scanners innerhalb von 1 s"), kReplyTimeoutMs);
        // The row with the search note is removed at the deadline, so nothing is left that looks
        // like a network.
        QCOMPARE(dialog.findChild<QListWidget*>()->count(), 0);
        QVERIFY(!button(dialog, "Connect")->isEnabled());
    }

    // Qt's own texts follow the language the user picks, also a later pick.
    void qtTextsFollowTheLanguage_data()
    {
        QTest::addColumn<Language>("lang");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("German") << Language::German << "Abbrechen";
        QTest::newRow("French") << Language::French << "Annuler";
        QTest::newRow("Italian") << Language::Italian << "Annulla";
        QTest::newRow("English") << Language::English << "Cancel";
    }

    void qtTextsFollowTheLanguage()
    {
        QFETCH(Language, lang);
        QFETCH(QString, cancel);
        // Starts in another language than the one tested, so the expected text can appear only if
        // the translations follow the later change.
        m_configuration->setAppLang(lang == Language::German ? Language::English : Language::German);
        QtTranslations translations(m_configuration);
        m_configuration->setAppLang(lang);
        SettingsDlg dialog(nullptr, m_configuration, 0);
        // Drops the mnemonic sign, whose place differs between translations.
        QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text().remove('&'), cancel);
    }
};

QTEST_MAIN(TestSettingsDlg)
#include "tst_settingsdlg.moc"
