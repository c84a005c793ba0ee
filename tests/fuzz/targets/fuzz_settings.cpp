// The values of the per-user settings store as the application reads them
// back: the store is a file a user (or anything running as the user) can edit.
#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include "app/Configuration.h"
#include "device/LinkType.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSettings>

namespace {

qint64 g_stamp = 0;

// The store in the scratch folder, in the format of the input.
QString storePath()
{
    static const QString path = [] {
        QCoreApplication::setOrganizationName(QStringLiteral("ZettikFuzz"));
        QCoreApplication::setApplicationName(QStringLiteral("Settings"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FuzzFiles::scratch().path());
        return QSettings().fileName();
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    // Open fault (README.md): Qt deserialises an "@Variant(...)" value with the
    // loaders of its GUI types, and some of those crash when the allocation a
    // value claims fails. Until the store is read without them, such values
    // (also when spelled with escapes) are left out here.
    static const QRegularExpression serialised(QStringLiteral("ariant|\\\\[xX0-7]"));
    if (serialised.match(QString::fromLatin1(reinterpret_cast<const char*>(data), int(size))).hasMatch())
        return 0;
    FuzzFiles::write(QDir(FuzzFiles::scratch().path()).relativeFilePath(storePath()), FuzzCheck::bytes(data, size));
    // The store reads a file again only when its size or time changed.
    QFile store(storePath());
    store.open(QIODevice::ReadWrite);
    store.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++g_stamp), QFileDevice::FileModificationTime);
    store.close();

    const Configuration c(nullptr, FuzzFiles::scratch().path());
    FuzzCheck::require(c.appLang() >= 0 && c.appLang() <= 3, "application language outside 0..3");
    FuzzCheck::require(c.ocrLang() >= 0 && c.ocrLang() <= 3, "reader language outside 0..3");
    const int transport = c.transport();
    FuzzCheck::require(transport == LinkNone || transport == LinkUsb || transport == LinkBluetooth ||
                           transport == LinkTcp,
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
