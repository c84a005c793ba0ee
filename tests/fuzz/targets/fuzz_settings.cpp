// The per-user settings store as the application reads it: the store is a
// file a user (or anything running as the user) can edit. The input is read
// from memory by the store's reader, every Configuration getter runs over
// what it read, and what the writer makes of that must read back the same.
#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include "app/Configuration.h"
#include "app/SettingsFormat.h"
#include "device/LinkType.h"

#include <QBuffer>
#include <QCoreApplication>

namespace {

// The writer escapes a byte into at most four, and refuses a store larger
// than the reader reads: within this bound everything read is written back.
constexpr size_t kMaxInputBytes = 60 * 1024;

// The store's folder (for the TLS key file beside it) and the installation
// data are the scratch folder; nothing is written there.
const QString& scratchDir()
{
    static const QString path = [] {
        QCoreApplication::setOrganizationName(QStringLiteral("ZettikFuzz"));
        QCoreApplication::setApplicationName(QStringLiteral("Settings"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FuzzFiles::scratch().path());
        return FuzzFiles::scratch().path();
    }();
    return path;
}

QVariantMap readStore(QByteArray bytes, bool* ok)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QVariantMap values;
    *ok = SettingsFormat::read(buffer, values);
    return values;
}

QByteArray writeStore(const QVariantMap& values)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    FuzzCheck::require(SettingsFormat::write(buffer, values), "the writer refused what the reader read");
    return buffer.data();
}

// Only plain values come out of the reader: nothing it read was deserialised.
bool isPlain(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& element : value.toList()) {
            if (element.userType() == QMetaType::QVariantList || !isPlain(element))
                return false;
        }
        return true;
    default:
        return false;
    }
}

// Lists compare by their elements: a list of strings one of which holds a
// NUL comes back as a list of values holding the same strings.
bool sameValue(const QVariant& a, const QVariant& b)
{
    const auto isList = [](const QVariant& v) {
        return v.userType() == QMetaType::QStringList || v.userType() == QMetaType::QVariantList;
    };
    if (isList(a) && isList(b)) {
        const QVariantList listA = a.toList();
        const QVariantList listB = b.toList();
        if (listA.size() != listB.size())
            return false;
        for (int i = 0; i < listA.size(); ++i) {
            if (!sameValue(listA.at(i), listB.at(i)))
                return false;
        }
        return true;
    }
    return a.userType() == b.userType() && a == b;
}

bool sameValues(const QVariantMap& a, const QVariantMap& b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        if (!sameValue(it.value(), b.value(it.key())))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInputBytes)
        return 0;
    bool ok = false;
    const QVariantMap values = readStore(FuzzCheck::bytes(data, size), &ok);
    FuzzCheck::require(ok, "a store within the size bound was refused");
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        FuzzCheck::require(isPlain(it.value()), "the reader made something other than a plain value");

    const QByteArray written = writeStore(values);
    const QVariantMap reread = readStore(written, &ok);
    FuzzCheck::require(ok && sameValues(values, reread), "what the writer wrote reads back different");
    FuzzCheck::require(writeStore(reread) == written, "writing what was read back changes the file");

    const Configuration c(values, scratchDir());
    FuzzCheck::require(int(c.appLang()) >= 0 && int(c.appLang()) <= 3, "application language outside 0..3");
    FuzzCheck::require(c.ocrLang() >= 0 && c.ocrLang() <= 3, "reader language outside 0..3");
    const LinkType transport = c.transport();
    FuzzCheck::require(transport == LinkType::None || transport == LinkType::Usb || transport == LinkType::Bluetooth ||
                           transport == LinkType::Tcp,
                       "link type outside the known ones");
    FuzzCheck::require(!c.hostName().contains('\0'), "host name holds a NUL");
    FuzzCheck::require(!c.tlsKeyFile().isEmpty(), "no TLS key file");
    c.rclAllFonts();
    c.showPreview();
    c.wizzardAlreadyRun();
    c.preferredSoftwares();
    c.selectedSoftware();
    c.btAddr();
    c.btPort();
    c.tcpPort();
    c.doLogging();
    c.devComLog();
    for (int s = 0; s <= int(Configuration::DebugSwitch::UseTls); ++s)
        c.debugSwitch(Configuration::DebugSwitch(s));
    c.webSource();
    c.webChannelPort();
    c.frontendStatus();
    return 0;
}
