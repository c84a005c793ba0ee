#pragma once

#include "app/Language.h"
#include "app/UserMessageLog.h"
#include "ui/TrayMenu2.h"

#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

class Configuration;
class PageHost;

// The application's presence on the desktop: the notification-area icon with
// the connection and battery state, the connection test and what keeps scans
// from being typed in its tool tip, and the menu it opens. Page requests from
// the menu go to the page host.
class SystemTray : public QSystemTrayIcon
{
    Q_OBJECT

public:
    // Takes `host` over as a child.
    SystemTray(Configuration* configuration, PageHost* host, QObject* parent = nullptr);
    ~SystemTray() override;

    TrayMenu2* menu() const { return m_menu; }
    PageHost* host() const { return m_host; }
    bool isLocked() const { return m_locked; }

    // Device state for the tool tip and the menu; the default asks the core.
    void setStatusSource(TrayMenu2::StatusSource source);

    // Tells the user that no notification area showed up, or (once, at the
    // start) that scans cannot be typed everywhere; the default sends a
    // desktop notification or, failing that, shows a message box.
    using Notifier = std::function<void(const QString& title, const QString& text)>;
    void setNoTrayNotifier(Notifier notifier) { m_notify = std::move(notifier); }
    // How long to wait for a notification area after the start.
    void setTrayHostWait(int ms) { m_trayHostWaitMs = ms; }
    // How long the tool tip tells the last connection test's result.
    void setTestResultLifetime(int ms) { m_testResultMs = ms; }

public slots:
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void onShowMessage(int msgType, const QString& title, const QString& text);
    void onDisabled(bool locked);
    // A connection test of a LinkType's number has ended (error 0: it passed).
    void onConnTestResult(int linkType, int error);

private:
    void raiseOpenWindow();
    void refreshToolTip();
    void checkTrayHost();
    void tellTypingProblem();

    Configuration* m_configuration;
    PageHost* m_host;
    TrayMenu2* m_menu = nullptr;
    bool m_locked = false;
    QTimer m_trayHostTimer;
    QElapsedTimer m_sinceStart;
    int m_trayHostWaitMs;
    int m_testResultMs;
    LinkType m_testedLink = LinkType::None;
    ConnectionProblem m_testProblem = ConnectionProblem::None;
    QElapsedTimer m_sinceTest;
    TrayMenu2::StatusSource m_statusSource;
    Notifier m_notify;
    UserMessageLog m_messageLog;
};
