#pragma once

#include "platform/portal/RemoteDesktopSession.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

#include <memory>

class QDBusMessage;
class QDBusPendingCallWatcher;

// The desktop portal's RemoteDesktop interface on the session bus, for the
// keyboard only: CreateSession, SelectDevices and Start, each answered by a
// Response signal of its request object, then key codes.
//
// Every call is asynchronous: the desktop's consent dialog may stay open for
// as long as the user likes, and the program must keep working meanwhile.
// From interface version 2 on, the desktop may remember the consent: the
// token it hands back is kept in a private file and offered at the next run.
class PortalRemoteDesktop : public QObject, public RemoteDesktopSession
{
    Q_OBJECT
public:
    // The interface's version when the bus has the portal and it offers
    // keyboard control; 0 otherwise. Asks the bus only, opens no session.
    static int offeredVersion(const QDBusConnection& bus);

    // `tokenFile`: where the restore token is kept (empty: nowhere).
    PortalRemoteDesktop(const QDBusConnection& bus, int version, const QString& tokenFile);
    ~PortalRemoteDesktop() override;

    void open(OpenDone done) override;
    bool isOpen() const override { return m_open; }
    void sendKeycode(int evdevKeycode, bool down) override;
    void setClosedHandler(ClosedHandler handler) override { m_closed = std::move(handler); }

private slots:
    // D-Bus signals reach Qt only by slot name.
    void onResponse(const QDBusMessage& message);
    void onSessionClosed();

private:
    enum class Step : int { Idle = 0, CreateSession = 1, SelectDevices = 2, Start = 3 };

    void request(Step step, const QString& method, const QVariantList& arguments, QVariantMap options);
    void onRequestSent(QDBusPendingCallWatcher* watcher, const QString& expectedPath);
    void onStepAnswered(uint response, const QVariantMap& results);
    void finish(Outcome outcome, const QString& why);
    void forgetRequest();
    QString readToken() const;
    void keepToken(const QString& token) const;

    QDBusConnection m_bus;
    int m_version = 0;
    QString m_tokenFile;
    OpenDone m_done;
    ClosedHandler m_closed;
    Step m_step = Step::Idle;
    QString m_requestPath;
    QDBusObjectPath m_session;
    bool m_open = false;
    int m_tokenCounter = 0;
};
