// The desktop services a headless mutter session lacks, for the portal
// typing test: the system's keyboard layout (org.freedesktop.locale1 on the
// system bus, which mutter reads at its start) and a portal implementation of
// remote control that allows every request at once and passes the keys on to
// mutter's own remote-desktop session. The real portal frontend finds it by
// its .portal file. Prints "ready" once both names are taken.
//
// Usage: zettik_portal_test_desktop <layout>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

#include <cstdio>

namespace {

constexpr const char* kImplName = "org.freedesktop.impl.portal.desktop.zettiktest";
constexpr const char* kMutterService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kMutterPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kMutterSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr uint kKeyboardDevice = 1;

} // namespace

// What mutter reads of the system's locale.
class Locale : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.locale1")
    Q_PROPERTY(QString X11Layout READ layout)
    Q_PROPERTY(QString X11Variant READ empty)
    Q_PROPERTY(QString X11Model READ empty)
    Q_PROPERTY(QString X11Options READ empty)
    Q_PROPERTY(QStringList Locale READ locale)
public:
    explicit Locale(const QString& layout) : m_layout(layout) {}
    QString layout() const { return m_layout; }
    QString empty() const { return {}; }
    QStringList locale() const { return {"LANG=C.UTF-8"}; }

private:
    QString m_layout;
};

// Every request is allowed; keys go to one mutter session made at Start.
class RemoteDesktop : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.RemoteDesktop")
    Q_PROPERTY(uint AvailableDeviceTypes READ deviceTypes)
    Q_PROPERTY(uint version READ version)
public:
    uint deviceTypes() const { return kKeyboardDevice; }
    uint version() const { return 1; }

public slots:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QVariantMap&,
                       QVariantMap& results)
    {
        results.clear();
        return 0;
    }
    uint SelectDevices(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QVariantMap&,
                       QVariantMap& results)
    {
        results.clear();
        return 0;
    }
    uint Start(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QString&, const QVariantMap&,
               QVariantMap& results)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QDBusReply<QDBusObjectPath> created =
            bus.call(QDBusMessage::createMethodCall(kMutterService, kMutterPath, kMutterService, "CreateSession"));
        if (!created.isValid()) {
            std::fprintf(stderr, "mutter made no session: %s\n", qPrintable(created.error().message()));
            return 2;
        }
        m_mutterSession = created.value().path();
        const QDBusMessage started =
            bus.call(QDBusMessage::createMethodCall(kMutterService, m_mutterSession, kMutterSessionInterface, "Start"));
        if (started.type() != QDBusMessage::ReplyMessage) {
            std::fprintf(stderr, "mutter did not start the session: %s\n", qPrintable(started.errorMessage()));
            return 2;
        }
        results = {{"devices", kKeyboardDevice}};
        return 0;
    }
    void NotifyKeyboardKeycode(const QDBusObjectPath&, const QVariantMap&, int keycode, uint state)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kMutterService, m_mutterSession, kMutterSessionInterface,
                                                           "NotifyKeyboardKeycode");
        call << uint(keycode) << bool(state != 0);
        QDBusConnection::sessionBus().send(call);
    }

private:
    QString m_mutterSession;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Locale locale(QString::fromUtf8(argv[1]));
    RemoteDesktop remoteDesktop;
    QDBusConnection system = QDBusConnection::systemBus();
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!system.registerObject("/org/freedesktop/locale1", &locale, QDBusConnection::ExportAllProperties) ||
        !system.registerService("org.freedesktop.locale1") ||
        !session.registerObject("/org/freedesktop/portal/desktop", &remoteDesktop,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !session.registerService(kImplName)) {
        std::fprintf(stderr, "the test desktop's names cannot be taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "portal_test_desktop.moc"
