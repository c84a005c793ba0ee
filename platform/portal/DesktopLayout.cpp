/*
 * Finds the keymap for keys sent through the portal by asking the system's locale service over
 * D-Bus for its layout and variant. If the bus, the answer or the compiling fails,
 * WaylandKeymap::fromNames() without arguments decides instead.
 */
#include "platform/portal/DesktopLayout.h"

#include "platform/LogExcerpt.h"
#include "platform/wayland/WaylandKeymap.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDebug>

namespace {

constexpr const char* kLocaleService = "org.freedesktop.locale1";
constexpr const char* kLocalePath = "/org/freedesktop/locale1";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// The service may have to start first; the program's start waits once.
constexpr int kLocaleTimeoutMs = 2000;
// Layout names are short; a longer answer is no layout name.
constexpr int kMaxNameLength = 64;

// Blocks until the answer or the timeout. An error, an empty reply and an overlong name all give
// an empty array.
QByteArray localeProperty(QDBusConnection& bus, const char* name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLocaleService, kLocalePath, kPropertiesInterface, "Get");
    call << QString(kLocaleService) << QString(name);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kLocaleTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps the value in a D-Bus variant, which has to be unpacked first.
    const QString value = reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    // The first of several layouts is the one in force after login.
    const QByteArray first = value.section(',', 0, 0).trimmed().toUtf8();
    return first.size() <= kMaxNameLength ? first : QByteArray();
}

} // namespace

std::unique_ptr<WaylandKeymap> desktopKeymap()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        const QByteArray layout = localeProperty(bus, "X11Layout");
        // Both lists go by position: "de,us" with "nodeadkeys," gives "de" and "nodeadkeys", while
        // ",intl" gives an empty variant for "de".
        const QByteArray variant = localeProperty(bus, "X11Variant");
        if (!layout.isEmpty()) {
            // Names that do not compile give null and lead to the fallback below.
            if (auto keymap = WaylandKeymap::fromNames(layout, variant)) {
                qDebug().noquote() << "Portal keyboard: the system's layout" << logExcerpt(layout)
                                   << logExcerpt(variant);
                return keymap;
            }
        }
    }
    return WaylandKeymap::fromNames();
}
