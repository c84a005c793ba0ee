#include "ui/GuiManager.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "platform/BrowserSandbox.h"
#include "platform/LogExcerpt.h"
#include "ui/ApplicationPeer.h"
#include "ui/DevicePeer.h"
#include "ui/FrontProcess.h"
#include "ui/NativePageHost.h"
#include "ui/PageGate.h"
#include "ui/Transport.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHostAddress>
#include <QScreen>
#include <QWebChannel>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <cmath>

namespace {

constexpr quint16 kDefaultPort = 12345;
constexpr int kLastPort = 65535;
// The pages' messages are a few hundred bytes; a connection that sends more
// than this in one message is closed rather than buffered.
constexpr qint64 kMaxMessageBytes = 1 << 20;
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
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

GuiManager::GuiManager(Configuration* configuration, QObject* parent)
    : PageHost(parent), m_configuration(configuration),
      m_server(new QWebSocketServer(QStringLiteral("ZettikCoreSim"), QWebSocketServer::NonSecureMode, this)),
      m_gate(new PageGate(this)), m_channel(new QWebChannel(this)), m_devicePeer(new DevicePeer(this)),
      m_applicationPeer(new ApplicationPeer(configuration, this)), m_native(new NativePageHost(configuration, this)),
      m_modifiers([] { return QGuiApplication::queryKeyboardModifiers(); })
{
    m_channel->registerObject(QStringLiteral("device"), m_devicePeer);
    m_channel->registerObject(QStringLiteral("application"), m_applicationPeer);
    connect(m_server, &QWebSocketServer::newConnection, this, &GuiManager::onNewConnection);
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this, &GuiManager::onOriginAuthentication);
    connect(m_applicationPeer, &ApplicationPeer::sigCloseFrontend, this, &GuiManager::onCloseFrontend);
    m_devicePeer->setAudience([this] { return m_gate->connectionCount() > 0; });
    connect(m_native, &PageHost::sigLocked, this, [this](bool locked) {
        m_nativeOpen = locked;
        emit sigLocked(locked);
    });
    if (configuration->debugSwitch(Configuration::DebugSwitch::UseWebSource))
        m_webSource = acceptedWebSource(configuration->webSource());
    setFrontOpener(new FrontProcess);
    startListening();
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
    return !m_webSource.isEmpty() && origin == originOf(QUrl(m_webSource));
}

// Any web site the user visits could open a WebSocket to this port; only the
// pages that the application opens itself may talk to it.
void GuiManager::onOriginAuthentication(QWebSocketCorsAuthenticator* authenticator)
{
    const bool allowed = isOriginAllowed(authenticator->origin());
    authenticator->setAllowed(allowed);
    if (!allowed)
        qWarning().noquote() << "UI connection refused from origin" << logExcerpt(authenticator->origin());
}

quint16 GuiManager::configuredPort() const
{
    const int port = m_configuration->webChannelPort();
    if (port >= 1 && port <= kLastPort)
        return quint16(port);
    qWarning() << "Debug/WebChannelPort" << port << "is not a port from 1 to 65535, using" << kDefaultPort;
    return kDefaultPort;
}

void GuiManager::startListening()
{
    if (m_server->isListening())
        m_server->close();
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
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        connect(socket, &QWebSocket::disconnected, this, &GuiManager::onConnClosed);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &GuiManager::onConnError);
        if (m_gate->admit(socket))
            m_channel->connectTo(new Transport(socket));
    }
}

// A page that goes away is no error; its transport goes with the socket.
void GuiManager::onConnError() {}

void GuiManager::onConnClosed() {}

void GuiManager::onDlgClosed()
{
    m_frontOpen = false;
    emit sigLocked(false);
}

void GuiManager::onCloseFrontend()
{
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
    return m_modifiers() == Qt::ControlModifier;
}

void GuiManager::onSetup()
{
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
    QString fullQuery = query;
    if (serverPort() != kDefaultPort)
        fullQuery += QStringLiteral("port=%1&").arg(serverPort());
    fullQuery += PageGate::queryItem() + QLatin1Char('=') + m_gate->key();
    if (!m_webSource.isEmpty())
        return QUrl(QStringLiteral("%1/%2?%3").arg(m_webSource, page, fullQuery));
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
                              << PageGate::withoutKey(url.toString());
        return;
    }
    float zoom = 1.0f;
    // The window's screen is the primary one: its resolution sets the zoom.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!m_configuration->debugSwitch(Configuration::DebugSwitch::DontScaleBrowser))
        zoom = std::max(1.0f, float(qRound(screen->logicalDotsPerInchY())) / kDesignDpi);

    const QRect available = screen->availableGeometry();
    const int width = std::min(roundHalfUp(kDesignWidth * zoom), available.width());
    const int height = std::min(roundHalfUp(kDesignHeight * zoom), available.height());
    const QRect geometry(available.left() + (available.width() - width) / 2,
                         available.top() + (available.height() - height) / 2, width, height);
    qDebug().noquote() << "Loading Frontend from" << PageGate::withoutKey(url.toString()) << "size" << width << height
                       << "scaled by factor" << zoom;
    if (!m_front->open(url, zoom, geometry))
        return;
    m_frontOpen = true;
    emit sigLocked(true);
}
