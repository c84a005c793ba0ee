#include "ui/SystemTray.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/PageHost.h"
#include "ui/TrayTexts.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QMessageBox>

namespace {

constexpr int kTrayHostPollMs = 250;
constexpr int kTrayHostWaitMs = 5000;
constexpr int kNoticeTimeoutMs = 15000;
// Long enough to look at the icon after the settings said the test ended.
constexpr int kTestResultMs = 120000;

const char kNoticeTitle[] = "Zettik";

// The notice, by the menu's language (German, French, Italian, English).
const char* const kNoTrayNotice[kLanguageCount] = {
    "Zettik läuft, aber dieser Desktop hat keinen Infobereich für sein Symbol. "
    "Starten Sie Zettik nochmals, um die Einstellungen zu öffnen.",
    "Zettik fonctionne, mais ce bureau n'a pas de zone de notification pour son icône. "
    "Démarrez Zettik à nouveau pour ouvrir les paramètres.",
    "Zettik è in esecuzione, ma questo desktop non ha un'area di notifica per la sua icona. "
    "Avviate di nuovo Zettik per aprire le impostazioni.",
    "Zettik is running, but this desktop has no notification area for its icon. "
    "Start Zettik again to open its settings.",
};

QString noTrayNotice(Language appLang)
{
    return QString::fromUtf8(kNoTrayNotice[languageIndex(appLang)]);
}

bool notifyDesktop(const QString& title, const QString& text)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The zero has to be unsigned: a plain 0 would be sent as a signed integer and not match the
    // method's signature.
    call << QCoreApplication::applicationName() << 0u << QString() << title << text << QStringList() << QVariantMap()
         << kNoticeTimeoutMs;
    // Blocks until an answer or an error arrives. A missing bus or service comes back as an error
    // message, so the result is false and the caller can fall back.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void noticeByDesktopOrBox(const QString& title, const QString& text)
{
    if (notifyDesktop(title, text))
        return;
    // Zettik types into whatever window has the focus, and a box that opens
    // may take it (without a window manager X hands it over): with a scanner
    // connected a scan may be under way, and its keys would go into the box.
    // Without one, nothing is being typed.
    const AppCore* core = AppCore::instance();
    if (core && core->connectionStatus() != LinkType::None) {
        qWarning().noquote() << title + QStringLiteral(":") << text;
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->show();
}

} // namespace

SystemTray::SystemTray(Configuration* configuration, PageHost* host, QObject* parent)
    : QSystemTrayIcon(parent), m_configuration(configuration), m_host(host), m_trayHostWaitMs(kTrayHostWaitMs),
      m_testResultMs(kTestResultMs), m_statusSource(&TrayStatus::ofCore), m_notify(noticeByDesktopOrBox)
{
    if (AppCore* core = AppCore::instance()) {
        connect(core, &AppCore::sigShowMessage, this, &SystemTray::onShowMessage);
        // The tool tip shows connection and battery: it changes only with them.
        // Queued: a new connection clears the battery level after announcing itself.
        connect(core, &AppCore::sigConnStatChanged, this, &SystemTray::refreshToolTip, Qt::QueuedConnection);
        connect(core, &AppCore::sigBatStatChanged, this, &SystemTray::refreshToolTip, Qt::QueuedConnection);
        connect(core, &AppCore::sigConnTestResult, this, &SystemTray::onConnTestResult);
        connect(core, &AppCore::sigConnTestStarted, this, &SystemTray::refreshToolTip);
    }
    connect(this, &QSystemTrayIcon::activated, this, &SystemTray::trayActivated);
    m_host->setParent(this);
    connect(configuration, &Configuration::sigAppLangChanged, this, &SystemTray::refreshToolTip);
    connect(m_host, &PageHost::sigLocked, this, &SystemTray::onDisabled);
    setIcon(QApplication::windowIcon());
    show();
    refreshToolTip();
    m_menu = new TrayMenu2(configuration);
    // Queued, so that a page or dialog opens after the menu's own loop has ended.
    connect(m_menu, &TrayMenu2::sigSetup, m_host, &PageHost::onSetup, Qt::QueuedConnection);
    connect(m_menu, &TrayMenu2::sigSupport, m_host, &PageHost::onSupport, Qt::QueuedConnection);
    connect(m_menu, &TrayMenu2::sigAbout, m_host, &PageHost::onAbout, Qt::QueuedConnection);
    connect(m_menu, &TrayMenu2::sigTestCenter, m_host, &PageHost::onTestCenter, Qt::QueuedConnection);
    connect(m_menu, &TrayMenu2::sigRaiseOpenWindow, this, &SystemTray::raiseOpenWindow, Qt::QueuedConnection);
    // After the menu exists: the first-run page locks it while it is open.
    if (!configuration->wizzardAlreadyRun()) {
        configuration->setWizzardAlreadyRun(true);
        m_host->onWizzard();
    }

    // A desktop without a notification area never shows the icon, and the
    // user would have no way in; wait a little for one to appear.
    m_sinceStart.start();
    connect(&m_trayHostTimer, &QTimer::timeout, this, &SystemTray::checkTrayHost);
    m_trayHostTimer.start(kTrayHostPollMs);
    // Queued: the notifier and the state's source may still be replaced.
    QTimer::singleShot(0, this, &SystemTray::tellTypingProblem);
}

SystemTray::~SystemTray()
{
    // The menu is a widget and the tray icon is not, so it cannot be a child and has to be deleted
    // here.
    delete m_menu;
}

void SystemTray::setStatusSource(TrayMenu2::StatusSource source)
{
    m_statusSource = source;
    m_menu->setStatusSource(std::move(source));
    refreshToolTip();
}

void SystemTray::refreshToolTip()
{
    TrayStatus status = m_statusSource();
    if (m_testedLink != LinkType::None && m_sinceTest.isValid() && m_sinceTest.elapsed() < m_testResultMs) {
        status.testedLink = m_testedLink;
        status.testProblem = m_testProblem;
    }
    setToolTip(TrayTexts::toolTip(status, m_configuration->appLang()));
}

// The classification is the settings pages' own, so that both say the same.
void SystemTray::onConnTestResult(int linkType, int error)
{
    const AppCore* core = AppCore::instance();
    m_testedLink = connectedLinkOf(linkType);
    m_testProblem = error == 0 ? ConnectionProblem::None
                               : classifyConnectionProblem(m_testedLink, core ? core->connectionTestError() : QString(),
                                                           !core || core->isBluetoothAvailable());
    m_sinceTest.start();
    refreshToolTip();
    // Once, when the result is no longer news: the tray wakes for nothing else.
    QTimer::singleShot(m_testResultMs + 1, this, &SystemTray::refreshToolTip);
}

void SystemTray::tellTypingProblem()
{
    const QString text = TrayTexts::typingProblem(m_statusSource().typing, m_configuration->appLang());
    if (!text.isEmpty())
        m_notify(QString::fromLatin1(kNoticeTitle), text);
}

void SystemTray::checkTrayHost()
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayHostTimer.stop();
        return;
    }
    if (m_sinceStart.elapsed() < m_trayHostWaitMs)
        return;
    m_trayHostTimer.stop();
    qWarning() << "No notification area on this desktop: the tray icon cannot be shown";
    m_notify(QString::fromLatin1(kNoticeTitle), noTrayNotice(m_configuration->appLang()));
}

void SystemTray::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (m_menu->isVisible()) {
        m_menu->hide();
        return;
    }
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context)
        return;
    // Locked, not disabled: Qt closes a disabled popup on the release of the
    // very click that opened it, and the user would never see why nothing
    // reacts.
    m_menu->setLocked(m_locked);
    m_menu->popupAt(QCursor::pos());
}

void SystemTray::raiseOpenWindow()
{
    QWidget* window = m_host->openWindow();
    if (!window)
        return;
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void SystemTray::onShowMessage(int msgType, const QString& title, const QString& text)
{
    m_messageLog.onShowMessage(msgType, title, text);
}

void SystemTray::onDisabled(bool locked)
{
    m_locked = locked;
    m_menu->setLocked(locked);
    if (AppCore* core = AppCore::instance())
        core->setOutputLocked(locked);
}
