#pragma once

#include "ui/PageHost.h"

#include <QString>
#include <QUrl>

#include <functional>

class ApplicationPeer;
class Configuration;
class DevicePeer;
class FrontOpener;
class NativePageHost;
class PageGate;
class QWebChannel;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;
class QWidget;

// The web front-end's host: opens the browser window on the right page, runs
// the local WebSocket server through which a page reaches the application,
// and publishes the two bridge objects on the web channel. With Ctrl held the
// settings request opens the native dialog instead.
class GuiManager : public PageHost
{
    Q_OBJECT

public:
    explicit GuiManager(Configuration* configuration, QObject* parent = nullptr);

    // The port a page is told in its query: fixed for the application's life.
    quint16 serverPort() const;
    // The open front-end window when it lives in this process, null when none
    // (the native dialog is not one).
    QWidget* frontWindow() const;
    bool isFrontOpen() const { return m_frontOpen; }
    // What shows the pages; by default a window process of their own. Taken
    // over as a child.
    void setFrontOpener(FrontOpener* opener);
    NativePageHost* nativeHost() const { return m_native; }
    QWidget* openWindow() const override;
    DevicePeer* devicePeer() const { return m_devicePeer; }
    ApplicationPeer* applicationPeer() const { return m_applicationPeer; }
    PageGate* gate() const { return m_gate; }

    // The URL that a request for `page` with `query` (before its port part)
    // opens; it carries the key without which a page is not let in.
    QUrl pageUrl(const QString& page, const QString& query) const;

    // Which modifier keys are held; tests stand in for the keyboard.
    using ModifierSource = std::function<Qt::KeyboardModifiers()>;
    void setModifierSource(ModifierSource source) { m_modifiers = std::move(source); }

    // The base address of a web source that may be used: https anywhere, http
    // only on this machine; empty (and a log line) for anything else.
    static QString acceptedWebSource(const QString& url);
    // The Origin a browser sends for pages under `url`.
    static QString originOf(const QUrl& url);
    bool isOriginAllowed(const QString& origin) const;

public slots:
    void onSetup() override;
    void onAbout() override;
    void onTestCenter() override;
    void onSupport() override;
    void onWizzard() override;

protected slots:
    void onNewConnection();
    void onConnError();
    void onConnClosed();
    void onDlgClosed();
    void onCloseFrontend();

private:
    quint16 configuredPort() const;
    void startListening();
    void onOriginAuthentication(QWebSocketCorsAuthenticator* authenticator);
    bool isBusy() const;
    bool ctrlHeld() const;
    void openFrontend(const QString& page, const QString& query);

    Configuration* m_configuration;
    FrontOpener* m_front = nullptr;
    bool m_frontOpen = false;
    QWebSocketServer* m_server;
    PageGate* m_gate;
    QWebChannel* m_channel;
    DevicePeer* m_devicePeer;
    ApplicationPeer* m_applicationPeer;
    NativePageHost* m_native;
    bool m_nativeOpen = false;
    // Empty while the local pages are used.
    QString m_webSource;
    ModifierSource m_modifiers;
};
