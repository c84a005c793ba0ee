/*
 * Serves the tray's page requests with a server on this machine's loopback address, a channel
 * module loaded on demand and an opener that shows the window. A request becomes a URL carrying
 * the key and, if needed, the port; the page then connects back and its socket is handed to the
 * channel. The channel reports changes in its socket count, which start or stop the timer that
 * unloads it. m_frontOpen and m_nativeOpen form the lock: while either is set, no further page or
 * dialog is opened.
 */
#include "ui/GuiManager.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "platform/BrowserSandbox.h"
#include "platform/InstallData.h"
#include "platform/LogExcerpt.h"
#include "ui/ApplicationPeer.h"
#include "ui/DevicePeer.h"
#include "ui/FrontProcess.h"
#include "ui/NativePageHost.h"
#include "ui/PageChannel.h"
#include "ui/PageKey.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLibrary>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

namespace {

constexpr quint16 kDefaultPort = 12345;
constexpr int kLastPort = 65535;
// A page that reloads, or moves on to another page, connects again within a
// second: the channel stays loaded for that.
constexpr int kChannelUnloadDelayMs = 2000;
const char kChannelModuleFile[] = "zettik_pagechannel.so";
constexpr int kDesignWidth = 1140;
constexpr int kDesignHeight = 900;
constexpr float kDesignDpi = 96.0f;

const char kSettingsPage[] = "settings.html";
const char kWizardPage[] = "main.html";

// Origins of the local pages: Chromium sends "null" for file pages, other
// engines "file://". A sandboxed frame on any site sends "null" too: the
// page's key is what lets only our own pages in.
const char* const kLocalOrigins[] = {"file://", "null"};

int roundHalfUp(float value)
{
    return int(std::floor(value + 0.5f));
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses here and no name is looked up, so a host name other than
    // localhost gives a null address and counts as remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

GuiManager::GuiManager(Configuration* configuration, QObject* parent)
    : PageHost(parent), m_configuration(configuration), m_server(new QTcpServer(this)), m_key(PageKey::draw()),
      m_idleTimeoutMs(PageChannel::kIdleTimeoutMs), m_channelUnload(new QTimer(this)),
      m_devicePeer(new DevicePeer(this)), m_applicationPeer(new ApplicationPeer(configuration, this)),
      m_native(new NativePageHost(configuration, this)),
      m_modifiers([] { return QGuiApplication::queryKeyboardModifiers(); })
{
    m_channelUnload->setSingleShot(true);
    m_channelUnload->setInterval(kChannelUnloadDelayMs);
    connect(m_channelUnload, &QTimer::timeout, this, &GuiManager::unloadChannel);
    connect(m_server, &QTcpServer::newConnection, this, &GuiManager::onNewConnection);
    connect(m_applicationPeer, &ApplicationPeer::sigCloseFrontend, this, &GuiManager::onCloseFrontend);
    m_devicePeer->setAudience([this] { return connectionCount() > 0; });
    // The native dialog's lock becomes this host's own. The flag is set before the signal, so a
    // slot that sends a request back finds the host busy already.
    connect(m_native, &PageHost::sigLocked, this, [this](bool locked) {
        m_nativeOpen = locked;
        emit sigLocked(locked);
    });
    if (configuration->debugSwitch(Configuration::DebugSwitch::UseWebSource))
        m_webSource = acceptedWebSource(configuration->webSource());
    setFrontOpener(new FrontProcess);
    // Comes after the web source is settled, because the choice of port depends on it.
    startListening();
}

// The channel's objects go before the module that holds their code.
GuiManager::~GuiManager()
{
    m_channel.reset();
    if (m_channelModule)
        m_channelModule->unload();
}

void GuiManager::setFrontOpener(FrontOpener* opener)
{
    delete m_front;
    m_front = opener;
    m_front->setParent(this);
    connect(m_front, &FrontOpener::sigClosed, this, &GuiManager::onDlgClosed);
}

QWidget* GuiManager::frontWindow() const
{
    return m_front->window();
}

QString GuiManager::acceptedWebSource(const QString& url)
{
    const QUrl source(url, QUrl::StrictMode);
    const QString scheme = source.scheme().toLower();
    // Trailing slash, query and fragment are dropped because pageUrl appends its own slash, page
    // name and query to this base. The empty string returned on refusal selects the local pages.
    if (source.isValid() && !source.host().isEmpty() &&
        (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(source.host()))))
        return source.toString(QUrl::StripTrailingSlash | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Pages from a plain-http address elsewhere could be replaced on the way
    // and would then drive the application.
    qWarning().noquote() << "UI web source refused (only https, or http on this machine), using the local pages:"
                         << logExcerpt(url);
    return QString();
}

QString GuiManager::originOf(const QUrl& url)
{
    QString origin = url.scheme().toLower() + QLatin1String("://") + url.host().toLower();
    if (url.port() != -1)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

bool GuiManager::isOriginAllowed(const QString& origin) const
{
    for (const char* local : kLocalOrigins) {
        if (origin == QLatin1String(local))
            return true;
    }
    // The local origins above count even with a web source set. The match is exact, so the same
    // host on another port is refused.
    return !m_webSource.isEmpty() && origin == originOf(QUrl(m_webSource));
}

quint16 GuiManager::configuredPort() const
{
    const int port = m_configuration->webChannelPort();
    // Checked before the cast, which would wrap around: 65537 would become port 1.
    if (port >= 1 && port <= kLastPort)
        return quint16(port);
    qWarning() << "Debug/WebChannelPort" << port << "is not a port from 1 to 65535, using" << kDefaultPort;
    return kDefaultPort;
}

void GuiManager::startListening()
{
    if (m_server->isListening())
        m_server->close();
    // Port 0 lets the system pick a free port, which pageUrl then passes to the page. With a web
    // source the configured port is used instead.
    const quint16 port = m_webSource.isEmpty() ? 0 : configuredPort();
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        const QString text = QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(m_server->errorString());
        qCritical().noquote() << text;
        // The host is made before the tray that shows the core's messages is
        // connected to them: the message waits for the event loop.
        if (AppCore* core = AppCore::instance()) {
            QMetaObject::invokeMethod(
                core, [core, text] { core->showUserMessage(UserMessage::Error, QStringLiteral("Zettik GUI"), text); },
                Qt::QueuedConnection);
        }
    }
}

quint16 GuiManager::serverPort() const
{
    return m_server->serverPort();
}

void GuiManager::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!loadChannel()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_channel->take(socket);
    }
}

bool GuiManager::loadChannel()
{
    if (m_channel)
        return true;
    if (!m_channelModule)
        m_channelModule = std::make_unique<QLibrary>(privateModulePath(QLatin1String(kChannelModuleFile)));
    // resolve() loads the library when it is not loaded, so this serves the first connection and
    // also one that comes after an unload. The QLibrary object is kept, and after a failure the
    // next connection tries again.
    const auto create =
        reinterpret_cast<ZettikPageChannelFactory>(m_channelModule->resolve(ZETTIK_PAGE_CHANNEL_FACTORY));
    if (!create) {
        qCritical().noquote() << "The pages' channel cannot be loaded:" << m_channelModule->errorString();
        return false;
    }
    PageChannel::Setup setup;
    setup.key = m_key;
    setup.originAllowed = [this](const QString& origin) { return isOriginAllowed(origin); };
    setup.objects = {{QStringLiteral("device"), m_devicePeer}, {QStringLiteral("application"), m_applicationPeer}};
    // onChannelChanged reads m_channel, so the channel may report a change only once create has
    // returned and m_channel is set.
    setup.changed = [this] { onChannelChanged(); };
    setup.idleTimeoutMs = m_idleTimeoutMs;
    m_channel.reset(create(setup));
    return true;
}

void GuiManager::onChannelChanged()
{
    // Counts sockets, not pages: a connection that is not let in needs the module's code too until
    // it has gone. Starting a running timer begins the delay anew.
    if (m_channel->socketCount() == 0)
        m_channelUnload->start();
    else
        m_channelUnload->stop();
}

// From the event loop, never from inside the channel's own calls.
void GuiManager::unloadChannel()
{
    // m_key outlives the channel, so a page that connects after the unload can be let in by the
    // next channel with the same key.
    m_channel.reset();
    if (!m_channelModule->unload())
        qWarning().noquote() << "The pages' channel stays loaded:" << m_channelModule->errorString();
}

int GuiManager::connectionCount() const
{
    return m_channel ? m_channel->pageCount() : 0;
}

void GuiManager::setIdleTimeout(int ms)
{
    m_idleTimeoutMs = ms;
    if (m_channel)
        m_channel->setIdleTimeout(ms);
}

void GuiManager::setChannelUnloadDelay(int ms)
{
    m_channelUnload->setInterval(ms);
}

void GuiManager::onDlgClosed()
{
    m_frontOpen = false;
    emit sigLocked(false);
}

void GuiManager::onCloseFrontend()
{
    // Only asks the window to close. The lock stays until the opener emits sigClosed and
    // onDlgClosed runs.
    if (m_frontOpen)
        m_front->close();
}

QWidget* GuiManager::openWindow() const
{
    // A window in a process of its own cannot be raised from here.
    if (QWidget* front = m_front->window())
        return front;
    return m_native->openWindow();
}

bool GuiManager::isBusy() const
{
    return m_frontOpen || m_nativeOpen;
}

bool GuiManager::ctrlHeld() const
{
    // An exact comparison: Ctrl together with Shift does not count.
    return m_modifiers() == Qt::ControlModifier;
}

void GuiManager::onSetup()
{
    // Tested here as well as in openFrontend, because the native host knows only of its own dialog
    // and would open it beside a front-end page.
    if (isBusy())
        return;
    if (ctrlHeld())
        m_native->onSetup();
    else
        openFrontend(kSettingsPage, QStringLiteral("tab=lang&"));
}

void GuiManager::onAbout()
{
    openFrontend(kSettingsPage, QStringLiteral("tab=general&"));
}

void GuiManager::onTestCenter()
{
    if (ctrlHeld())
        openFrontend(kWizardPage, QString());
    else
        openFrontend(kSettingsPage, QStringLiteral("tab=test&"));
}

void GuiManager::onSupport()
{
    openFrontend(kSettingsPage, QStringLiteral("tab=general&"));
}

void GuiManager::onWizzard()
{
    openFrontend(kWizardPage, QString());
}

QUrl GuiManager::pageUrl(const QString& page, const QString& query) const
{
    // Each part but the last ends in &, so they join as they are: the about page on port 40001
    // gets tab=general&port=40001&token= and the key. The default port is left out.
    QString fullQuery = query;
    if (serverPort() != kDefaultPort)
        fullQuery += QStringLiteral("port=%1&").arg(serverPort());
    fullQuery += PageKey::queryItem() + QLatin1Char('=') + m_key;
    // One arg call fills all three places in a single pass, so a percent escape in the web source
    // is not taken for a placeholder.
    if (!m_webSource.isEmpty())
        return QUrl(QStringLiteral("%1/%2?%3").arg(m_webSource, page, fullQuery));
    // The query is set apart from the path, so that a # or ? in the directory's name is escaped
    // and stays part of the path.
    QUrl url = QUrl::fromLocalFile(m_configuration->frontDir() + QLatin1Char('/') + page);
    url.setQuery(fullQuery);
    return url;
}

void GuiManager::openFrontend(const QString& page, const QString& query)
{
    if (isBusy())
        return;
    const QUrl url = pageUrl(page, query);
    // The engine would end the application instead of showing the page.
    if (!browserEngineCanStart()) {
        qCritical().noquote() << "Cannot open the web front-end as root without QTWEBENGINE_DISABLE_SANDBOX=1:"
                              << PageKey::withoutKey(url.toString());
        return;
    }
    float zoom = 1.0f;
    // The window's screen is the primary one: its resolution sets the zoom.
    QScreen* screen = QGuiApplication::primaryScreen();
    // At 120 dpi the zoom is 1.25 and the window 1425 by 1125, if the screen has room; at 72 dpi
    // the zoom stays 1.0.
    if (!m_configuration->debugSwitch(Configuration::DebugSwitch::DontScaleBrowser))
        zoom = std::max(1.0f, float(qRound(screen->logicalDotsPerInchY())) / kDesignDpi);

    const QRect available = screen->availableGeometry();
    const int width = std::min(roundHalfUp(kDesignWidth * zoom), available.width());
    const int height = std::min(roundHalfUp(kDesignHeight * zoom), available.height());
    // Centred in the available area, which need not start at 0: with 1920 by 1040 starting at left
    // 0, top 40, a window of 1140 by 900 goes to left 390, top 110.
    const QRect geometry(available.left() + (available.width() - width) / 2,
                         available.top() + (available.height() - height) / 2, width, height);
    qDebug().noquote() << "Loading Frontend from" << PageKey::withoutKey(url.toString()) << "size" << width << height
                       << "scaled by factor" << zoom;
    // The lock is taken only when the opener reports success, and the opener's sigClosed is what
    // releases it.
    if (!m_front->open(url, zoom, geometry))
        return;
    m_frontOpen = true;
    emit sigLocked(true);
}
