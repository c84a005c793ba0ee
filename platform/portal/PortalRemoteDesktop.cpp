/*
 * Opens a remote-control session on the desktop portal over D-Bus and sends key codes through it.
 * Opening is a chain driven by signals: open() sends CreateSession, and each Response leads
 * through onResponse() to onStepAnswered(), which sends the next call or ends the chain in
 * finish(). m_step names the call being waited for and m_requestPath the request object whose
 * answer counts, so one request at most is live at a time. Keys pass only while m_open is set,
 * from a granted Start until the session closes.
 */
#include "platform/portal/PortalRemoteDesktop.h"

#include "platform/LogExcerpt.h"
#include "platform/PrivateFiles.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kRequestPathPrefix = "/org/freedesktop/portal/desktop/request/";
// Starting the portal service on first use can take a while; the program's
// start waits for it once, and no longer than this.
constexpr int kProbeTimeoutMs = 3000;
// The device types of the interface; only the keyboard is asked for.
constexpr uint kKeyboardDevice = 1;
// Until the user revokes it: the desktop remembers the consent across runs.
constexpr uint kPersistUntilRevoked = 2;
constexpr int kFirstPersistingVersion = 2;
// A restore token is a short identifier; anything longer is not one.
constexpr qint64 kMaxTokenBytes = 4096;
// The portal's answers: 0 granted, 1 cancelled by the user, anything else an error.
constexpr uint kResponseSuccess = 0;
constexpr uint kResponseCancelled = 1;

// D-Bus delivers a nested map still packed as a QDBusArgument, while an unpacked value is a plain
// map. A value that is neither gives an empty map, so lookups in it yield defaults.
QVariantMap mapArgument(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

int PortalRemoteDesktop::offeredVersion(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return 0;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPropertiesInterface, "GetAll");
    call << QString(kInterface);
    const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, kProbeTimeoutMs);
    // An error or a timeout comes back as a message of another type and counts as no portal.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const QVariantMap properties = mapArgument(reply.arguments().constFirst());
    // The types are bit flags: an answer of 3 contains the keyboard's bit 1, an answer of 2 does
    // not. A missing property reads as 0 and so offers no keyboard.
    if (!(properties.value("AvailableDeviceTypes").toUInt() & kKeyboardDevice))
        return 0;
    // A missing version reads as 0 and is raised to 1, because 0 tells the caller that there is no
    // keyboard control.
    return qMax(1, properties.value("version").toInt());
}

PortalRemoteDesktop::PortalRemoteDesktop(const QDBusConnection& bus, int version, const QString& tokenFile)
    : m_bus(bus), m_version(version), m_tokenFile(tokenFile)
{
}

PortalRemoteDesktop::~PortalRemoteDesktop()
{
    forgetRequest();
    if (!m_session.path().isEmpty()) {
        m_bus.send(QDBusMessage::createMethodCall(kService, m_session.path(), kSessionInterface, "Close"));
        m_bus.disconnect(kService, m_session.path(), kSessionInterface, "Closed", this, SLOT(onSessionClosed()));
    }
}

void PortalRemoteDesktop::open(OpenDone done)
{
    m_done = std::move(done);
    m_open = false;
    // The session's token is numbered before request() numbers its own: the first opening uses
    // zettik_session1 and then zettik2.
    request(Step::CreateSession, "CreateSession", {},
            {{"session_handle_token", QString("zettik_session%1").arg(++m_tokenCounter)}});
}

// The request object is subscribed to before the call: its answer may come
// before the call's reply does.
void PortalRemoteDesktop::request(Step step, const QString& method, const QVariantList& arguments, QVariantMap options)
{
    // Has to come before m_requestPath is overwritten, as the old path is needed to end its
    // subscription.
    forgetRequest();
    m_step = step;
    const QString token = QString("zettik%1").arg(++m_tokenCounter);
    options.insert("handle_token", token);
    // The portal derives the request's path from the caller's bus name, without the colon and with
    // underscores for dots: ":1.42" and token "zettik2" end in "1_42/zettik2".
    const QString sender = m_bus.baseService().mid(1).replace('.', '_');
    m_requestPath = kRequestPathPrefix + sender + '/' + token;
    m_bus.connect(kService, m_requestPath, kRequestInterface, "Response", this, SLOT(onResponse(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments + QVariantList{options});
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // Captured by value: when the reply comes, m_requestPath may already belong to the next step.
    const QString expected = m_requestPath;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected](QDBusPendingCallWatcher* finished) { onRequestSent(finished, expected); });
}

// The reply of a request whose answer has come already belongs to no step.
void PortalRemoteDesktop::onRequestSent(QDBusPendingCallWatcher* watcher, const QString& expectedPath)
{
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (m_step == Step::Idle || expectedPath != m_requestPath)
        return;
    if (reply.isError()) {
        finish(Outcome::Failed, "the portal refused the call: " + logExcerpt(reply.error().message()));
        return;
    }
    // Portals before the handle_token option choose the request's path themselves.
    const QString path = reply.value().path();
    if (path != m_requestPath) {
        // The subscription moves along with m_requestPath, since onResponse() takes only messages
        // from that path.
        m_bus.disconnect(kService, m_requestPath, kRequestInterface, "Response", this, SLOT(onResponse(QDBusMessage)));
        m_requestPath = path;
        m_bus.connect(kService, m_requestPath, kRequestInterface, "Response", this, SLOT(onResponse(QDBusMessage)));
    }
}

void PortalRemoteDesktop::onResponse(const QDBusMessage& message)
{
    // Only the request being waited for may advance the chain, and both arguments must be there
    // before they are read below.
    if (message.path() != m_requestPath || message.arguments().size() < 2)
        return;
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = mapArgument(message.arguments().at(1));
    forgetRequest();
    onStepAnswered(response, results);
}

void PortalRemoteDesktop::onStepAnswered(uint response, const QVariantMap& results)
{
    // Copied and reset first, because request() below sets m_step to the next step.
    const Step step = m_step;
    m_step = Step::Idle;
    if (response == kResponseCancelled) {
        finish(Outcome::Refused, "the user did not allow keyboard control");
        return;
    }
    if (response != kResponseSuccess) {
        finish(Outcome::Failed, QString("the portal ended the request (answer %1)").arg(response));
        return;
    }
    switch (step) {
    case Step::CreateSession: {
        // The handle arrives as a string, but the later calls need an object path. A missing
        // handle leaves the path empty.
        m_session = QDBusObjectPath(results.value("session_handle").toString());
        if (m_session.path().isEmpty()) {
            finish(Outcome::Failed, "the portal named no session");
            return;
        }
        // Subscribed before the next step, so that a session closed while the user is still being
        // asked ends the chain instead of leaving it waiting.
        m_bus.connect(kService, m_session.path(), kSessionInterface, "Closed", this, SLOT(onSessionClosed()));
        QVariantMap options{{"types", kKeyboardDevice}};
        if (m_version >= kFirstPersistingVersion) {
            options.insert("persist_mode", kPersistUntilRevoked);
            const QString token = readToken();
            if (!token.isEmpty())
                options.insert("restore_token", token);
        }
        request(Step::SelectDevices, "SelectDevices", {QVariant::fromValue(m_session)}, options);
        break;
    }
    case Step::SelectDevices:
        request(Step::Start, "Start", {QVariant::fromValue(m_session), QString()}, {});
        break;
    case Step::Start:
        // A successful answer is not enough: the granted devices must include the keyboard, or the
        // session is closed again as refused.
        if (!(results.value("devices").toUInt() & kKeyboardDevice)) {
            finish(Outcome::Refused, "the desktop granted no keyboard");
            return;
        }
        // A new token replaces the stored one; without one the file stays as it is.
        if (results.contains("restore_token"))
            keepToken(results.value("restore_token").toString());
        // Set before finish(), so that the callback finds isOpen() true and can send keys at once.
        m_open = true;
        finish(Outcome::Started, {});
        break;
    case Step::Idle:
        break;
    }
}

void PortalRemoteDesktop::finish(Outcome outcome, const QString& why)
{
    forgetRequest();
    m_step = Step::Idle;
    // An opening that fails halfway closes its session here; after Started the session stays, as
    // each key names it.
    if (outcome != Outcome::Started && !m_session.path().isEmpty()) {
        m_bus.send(QDBusMessage::createMethodCall(kService, m_session.path(), kSessionInterface, "Close"));
        m_bus.disconnect(kService, m_session.path(), kSessionInterface, "Closed", this, SLOT(onSessionClosed()));
        m_session = QDBusObjectPath();
    }
    // m_done is emptied before the call, so it runs once and may itself call open(), which stores
    // a new one.
    if (OpenDone done = std::exchange(m_done, nullptr))
        done(outcome, why);
}

// Harmless when no request is live, so any path through the chain may call it.
void PortalRemoteDesktop::forgetRequest()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(kService, m_requestPath, kRequestInterface, "Response", this, SLOT(onResponse(QDBusMessage)));
    m_requestPath.clear();
}

void PortalRemoteDesktop::onSessionClosed()
{
    // The match is named by the session's path, so it is removed before the path is cleared.
    m_bus.disconnect(kService, m_session.path(), kSessionInterface, "Closed", this, SLOT(onSessionClosed()));
    m_session = QDBusObjectPath();
    const bool wasOpen = std::exchange(m_open, false);
    // During opening the end is reported through the open() callback, afterwards through the
    // closed handler, never both. With m_session already cleared, finish() sends no Close.
    if (m_step != Step::Idle) {
        finish(Outcome::Failed, "the desktop closed the session while it was opened");
        return;
    }
    if (wasOpen && m_closed)
        m_closed("the desktop closed the session");
}

// Sent without waiting for a reply: the bus keeps the order, and a session
// that ends says so with its Closed signal.
void PortalRemoteDesktop::sendKeycode(int evdevKeycode, bool down)
{
    if (!m_open)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "NotifyKeyboardKeycode");
    // The portal checks argument types: the key code goes as a signed integer, the state as an
    // unsigned one, 1 for down and 0 for up.
    call << QVariant::fromValue(m_session) << QVariantMap() << evdevKeycode << uint(down ? 1 : 0);
    m_bus.send(call);
}

QString PortalRemoteDesktop::readToken() const
{
    if (m_tokenFile.isEmpty())
        return {};
    QByteArray content;
    QString reason;
    // An unreadable file is no error: the chain goes on without a token.
    if (readPrivateFile(m_tokenFile, kMaxTokenBytes, &content, &reason) != PrivateRead::Read)
        return {};
    return QString::fromUtf8(content.trimmed());
}

// The token lets a later run skip the dialog: only the user may read it, and
// the log never gets it.
void PortalRemoteDesktop::keepToken(const QString& token) const
{
    if (m_tokenFile.isEmpty() || token.isEmpty() || token.size() > kMaxTokenBytes)
        return;
    QString error;
    // A failure here costs only the remembered consent; the session still starts.
    if (!QDir().mkpath(QFileInfo(m_tokenFile).path()) || !writePrivateFile(m_tokenFile, token.toUtf8(), &error))
        qWarning().noquote() << "Portal keyboard: the desktop's consent cannot be remembered:" << logExcerpt(error);
}
