#pragma once

#include "ui/PageHost.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class ApplicationPeer;
class Configuration;
class DevicePeer;
class FrontOpener;
class NativePageHost;
class PageChannel;
class QLibrary;
class QTcpServer;
class QTimer;
class QWidget;

// The web front-end's host: opens the browser window on the right page,
// listens on the local port through which a page reaches the application, and
// hands each connection to the pages' channel, which publishes the two bridge
// objects. The channel is a module, loaded with the first connection and
// unloaded a little after the last one has gone. With Ctrl held the settings
// request opens the native dialog instead.
class GuiManager : public PageHost
{
    Q_OBJECT

public:
    explicit GuiManager(Configuration* configuration, QObject* parent = nullptr);
    ~GuiManager() override;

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
    // Pages let in and still connected.
    int connectionCount() const;
    // How long a page may stay silent before it is disconnected.
    void setIdleTimeout(int ms);
    // How long the channel stays loaded once its last connection has gone;
    // tests shorten it.
    void setChannelUnloadDelay(int ms);
    bool isChannelLoaded() const { return m_channel != nullptr; }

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
    void onDlgClosed();
    void onCloseFrontend();

private:
    quint16 configuredPort() const;
    void startListening();
    bool loadChannel();
    void onChannelChanged();
    void unloadChannel();
    bool isBusy() const;
    bool ctrlHeld() const;
    void openFrontend(const QString& page, const QString& query);

    Configuration* m_configuration;
    FrontOpener* m_front = nullptr;
    bool m_frontOpen = false;
    QTcpServer* m_server;
    const QString m_key;
    int m_idleTimeoutMs;
    std::unique_ptr<QLibrary> m_channelModule;
    std::unique_ptr<PageChannel> m_channel;
    QTimer* m_channelUnload;
    DevicePeer* m_devicePeer;
    ApplicationPeer* m_applicationPeer;
    NativePageHost* m_native;
    bool m_nativeOpen = false;
    // Empty while the local pages are used.
    QString m_webSource;
    ModifierSource m_modifiers;
};
