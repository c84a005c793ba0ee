// The settings dialog as a user drives it: a private Xvfb, real pointer
// clicks and key presses sent by xdotool through the X server.
#include "support/XvfbTestMain.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/ConnectionTab.h"
#include "ui/SettingsDlg.h"

#include <QAccessible>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

constexpr int kXdotoolTimeoutMs = 5000;
constexpr int kResultTimeoutMs = 10000;
constexpr int kHoverSettleMs = 300;
// Long enough for the link's first attempt, which comes after a second.
constexpr int kTestDeadlineMs = 4000;

XvfbServer g_server;
QByteArray g_display;

// Runs xdotool on the private display; false when it fails.
bool xdo(const QStringList& args)
{
    QProcess xdotool;
    xdotool.start("xdotool", args);
    return xdotool.waitForFinished(kXdotoolTimeoutMs) && xdotool.exitCode() == 0;
}

bool pointAt(QWidget* widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    // --sync waits for the pointer to move, which it does not where it already is.
    if (QCursor::pos() == centre)
        return true;
    return xdo({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y())});
}

bool clickOn(QWidget* widget)
{
    return pointAt(widget) && xdo({"click", "1"});
}

// Keys in xdotool's names, separated by spaces, pressed one after the other.
bool press(const QString& keys)
{
    return xdo(QStringList{"key", "--delay", "30"} + keys.split(' '));
}

QString nameOf(QWidget* widget)
{
    if (!widget)
        return QStringLiteral("(nothing)");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString(widget->metaObject()->className());
}

} // namespace

class TestSettingsDlgX11 : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppCore> m_core;

    // The dialog on screen, active, pointer inside.
    static void showActive(SettingsDlg& dialog)
    {
        dialog.move(40, 40);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(pointAt(&dialog));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        QVERIFY2(xdo({"version"}), "xdotool could not be run");
        // Without software to list the dialog would open with a message box.
        QFile file(m_dir.filePath("ZkPenConfig.cci"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[KREDITOR]\nKred1=Alpha\nKred2=Beta\n");
    }

    // A core without a scanner: USB stored, nothing plugged in.
    void init()
    {
        QSettings().clear();
        QSettings().setValue("Device/Transport", 1);
        m_core = std::make_unique<AppCore>(nullptr, m_dir.path());
        m_core->setConnectionTestTimeout(kTestDeadlineMs);
    }

    void cleanup() { m_core.reset(); }

    // A click on a link button checks it, marks it and says what becomes of it.
    void clickMarksTheLink()
    {
        SettingsDlg dialog(nullptr, m_core->configuration(), 0);
        showActive(dialog);
        QToolButton* wifi = dialog.connectionTab()->linkButton(LinkType::Tcp);
        QVERIFY(clickOn(wifi));
        QTRY_VERIFY(wifi->isChecked());
        QVERIFY(wifi->text().startsWith(QString::fromUtf8("✓")));
        QVERIFY(!dialog.connectionTab()->linkButton(LinkType::Usb)->isChecked());
        QCOMPARE(dialog.findChild<QLabel*>("linkChoice")->text(),
                 QString("WiFi wird verwendet, sobald der Scanner verbunden ist."));
    }

    // Without a mouse: Tab walks the tab in reading order, Space chooses the
    // link, typed addresses land in their fields, Alt+T tests and the result
    // is said. The port is one where nobody listens.
    void keyboardOnlySetup()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString port = QString::number(closed.serverPort());
        closed.close();

        SettingsDlg dialog(nullptr, m_core->configuration(), 0);
        showActive(dialog);
        ConnectionTab* tab = dialog.connectionTab();
        tab->linkButton(LinkType::Usb)->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), tab->linkButton(LinkType::Usb));
        QStringList walked{nameOf(QApplication::focusWidget())};
        for (int i = 0; i < 6; ++i) {
            QVERIFY(press("Tab"));
            QTest::qWait(50);
            walked << nameOf(QApplication::focusWidget());
        }
        // The link buttons are one group, as radio buttons are: Tab leaves it,
        // the arrow keys move within it.
        const QStringList expected = {
            "Verbindungstyp USB", "WiFi-Netz für den Scanner wählen...", "Host des Scanners (Name oder IP-Adresse)",
            "Port des Scanners",  "Bluetooth-Adresse des Scanners",      "Kanal des Scanners",
            "Verbindung testen"};
        QCOMPARE(walked, expected);

        QVERIFY(press("shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab"));
        QTRY_COMPARE(QApplication::focusWidget(), tab->linkButton(LinkType::Usb));
        QVERIFY(press("Right Right"));
        QTRY_COMPARE(QApplication::focusWidget(), tab->linkButton(LinkType::Tcp));
        QVERIFY(press("space"));
        QTRY_VERIFY(tab->linkButton(LinkType::Tcp)->isChecked());
        QVERIFY(press("Tab Tab ctrl+a"));
        QVERIFY(xdo({"type", "--delay", "20", "127.0.0.1"}));
        QVERIFY(press("Tab ctrl+a"));
        QVERIFY(xdo({"type", "--delay", "20", port}));
        QTRY_COMPARE(tab->findChildren<QSpinBox*>().at(0)->text(), port);
        QVERIFY(press("alt+t"));
        QLabel* result = dialog.findChild<QLabel*>("testResult");
        QTRY_VERIFY2_WITH_TIMEOUT(result->text().startsWith("Keine Verbindung über WiFi: Verbindung abgewiesen"),
                                  qPrintable(result->text()), kResultTimeoutMs);
        QCOMPARE(m_core->configuration()->hostName(), QByteArray("127.0.0.1"));
        QCOMPARE(QString::number(m_core->configuration()->tcpPort()), port);
        QCOMPARE(m_core->pendingLinkType(), LinkType::Tcp);
    }

    // The pointer over a disabled button changes nothing on screen, while an
    // enabled link button shows it is under the pointer.
    void disabledButtonsDoNotLightUp()
    {
        SettingsDlg dialog(nullptr, m_core->configuration(), 1);
        showActive(dialog);
        QPushButton* connect = nullptr;
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == "Connect")
                connect = b;
        }
        QVERIFY(connect && !connect->isEnabled());
        QVERIFY(pointAt(dialog.findChild<QTabWidget*>()));
        QTest::qWait(kHoverSettleMs);
        const QImage away = connect->grab().toImage();
        QVERIFY(pointAt(connect));
        QTest::qWait(kHoverSettleMs);
        QCOMPARE(connect->grab().toImage(), away);

        dialog.findChild<QTabWidget*>()->setCurrentIndex(0);
        QToolButton* bluetooth = dialog.connectionTab()->linkButton(LinkType::Bluetooth);
        QVERIFY(pointAt(dialog.findChild<QTabWidget*>()->tabBar()));
        QTest::qWait(kHoverSettleMs);
        const QImage plain = bluetooth->grab().toImage();
        QVERIFY(pointAt(bluetooth));
        QTRY_VERIFY(bluetooth->grab().toImage() != plain);
    }
};

int main(int argc, char** argv)
{
    // Room for the dialog at 144 dpi too.
    g_server.setScreen("1600x1200x24");
    return runTestOnXvfb<TestSettingsDlgX11>(argc, argv, g_server, g_display);
}

#include "tst_settingsdlg_x11.moc"
