#include "app/Configuration.h"

#include "output/CciFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QSettings>

namespace {

const char kWebSource[] = "http://front.morvane.ch/zettik";
const char kSupportLink[] = "https://www.morvane.ch/zettik/support";
const char kUndefinedSlot[] = "<nicht definiert>";
constexpr int kLastLang = 3;
constexpr int kLastLinkType = 3;
constexpr int kDefaultWebChannelPort = 12345;

struct SwitchKey
{
    Configuration::DebugSwitch which;
    const char* key;
    bool fallback;
};

constexpr SwitchKey kDebugSwitches[] = {
    {Configuration::DebugSwitch::SuppressFindWifi, "Debug/SuppressFindWifi", false},
    {Configuration::DebugSwitch::DontScaleBrowser, "Debug/DontScaleBrowser", false},
    {Configuration::DebugSwitch::UseWebSource, "Debug/UseWebSource", false},
    {Configuration::DebugSwitch::Rot90, "Debug/Rot90", false},
    {Configuration::DebugSwitch::TxOff, "Debug/TxOff", false},
    {Configuration::DebugSwitch::SupressScanResult, "Debug/SupressScanResult", false},
    {Configuration::DebugSwitch::AskBatStat, "Debug/AskBatStat", true},
    {Configuration::DebugSwitch::UseTls, "Debug/UseTls", true},
};

const SwitchKey& switchKey(Configuration::DebugSwitch which)
{
    for (const SwitchKey& entry : kDebugSwitches) {
        if (entry.which == which)
            return entry;
    }
    Q_UNREACHABLE();
}

QVariant readSetting(const char* key, const QVariant& fallback = QVariant())
{
    return QSettings().value(QLatin1String(key), fallback);
}

void writeSetting(const char* key, const QVariant& value)
{
    QSettings().setValue(QLatin1String(key), value);
}

// Stored numbers outside 0..last (negative ones too) read as 0.
int readBounded(const char* key, int last)
{
    const uint value = readSetting(key, 0).toUInt();
    return value <= uint(last) ? int(value) : 0;
}

int langOfLocale(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::English:
        return 3;
    case QLocale::French:
        return 1;
    case QLocale::Italian:
        return 2;
    default:
        return 0;
    }
}

} // namespace

Configuration::Configuration(QObject* parent, const QString& installDir) : QObject(parent), m_installDir(installDir) {}

QString Configuration::installDir() const
{
    return m_installDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_installDir;
}

// QLocale() is the system locale unless a test has set a default; the language
// of the host is only a fallback for a user who never chose one.
int Configuration::appLang() const
{
    const QVariant stored = readSetting("Application/Language");
    if (!stored.isValid())
        return langOfLocale(QLocale());
    const uint lang = stored.toUInt();
    return lang <= uint(kLastLang) ? int(lang) : 0;
}

void Configuration::setAppLang(int lang)
{
    if (lang == appLang())
        return;
    writeSetting("Application/Language", lang);
    emit sigAppLangChanged();
}

int Configuration::hostDefaultLang() const
{
    const QString code = QLocale().name().left(2).toUpper();
    if (code == QLatin1String("DE"))
        return 0;
    if (code == QLatin1String("FR"))
        return 1;
    if (code == QLatin1String("IT"))
        return 2;
    if (code == QLatin1String("EN"))
        return 3;
    return -1;
}

int Configuration::ocrLang() const
{
    return readBounded("Reader/Language", kLastLang);
}

void Configuration::setOcrLangIndex(int index)
{
    if (index == ocrLang())
        return;
    writeSetting("Reader/Language", index);
    emit sigOcrLangChanged();
}

bool Configuration::rclAllFonts() const
{
    return readSetting("Application/RclAllFonts", true).toBool();
}

void Configuration::setRclAllFonts(bool all)
{
    if (all == rclAllFonts())
        return;
    writeSetting("Application/RclAllFonts", all);
    emit sigCodelineAllFonts();
}

bool Configuration::showPreview() const
{
    return readSetting("Application/Preview", false).toBool();
}

void Configuration::setShowPreview(bool show)
{
    if (show == showPreview())
        return;
    writeSetting("Application/Preview", show);
    emit sigShowPreviewChanged();
}

bool Configuration::wizzardAlreadyRun() const
{
    return readSetting("Application/WizzardAlreadyRun", false).toBool();
}

void Configuration::setWizzardAlreadyRun(bool done)
{
    writeSetting("Application/WizzardAlreadyRun", done);
}

QStringList Configuration::preferredSoftwares() const
{
    return readSetting("Softwares/Preferred").toStringList();
}

void Configuration::setPreferredSoftwares(const QStringList& names)
{
    QStringList kept;
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    writeSetting("Softwares/Preferred", kept);
    if (!kept.isEmpty() && selectedSoftware().isEmpty())
        setSelectedSoftware(kept.first());
}

QString Configuration::selectedSoftware() const
{
    return readSetting("Softwares/Selected").toString();
}

void Configuration::setSelectedSoftware(const QString& name)
{
    writeSetting("Softwares/Selected", name.trimmed());
    emit sigSoftwareSelected();
}

QStringList Configuration::financialSoftwares() const
{
    QStringList names;
    const QList<CciEntry> entries = readCciSection(cciFilePath(), QByteArrayLiteral("KREDITOR"));
    for (const CciEntry& entry : entries) {
        if (entry.key.left(4).toLower() != "kred")
            continue;
        if (entry.value.isEmpty() || entry.value == kUndefinedSlot)
            continue;
        names.append(QString::fromLatin1(entry.value));
    }
    return names;
}

int Configuration::transport() const
{
    return readBounded("Device/Transport", kLastLinkType);
}

void Configuration::setTransport(int linkType)
{
    writeSetting("Device/Transport", linkType);
}

quint64 Configuration::btAddr() const
{
    return readSetting("Device/BtAddr", 0).toULongLong();
}

void Configuration::setBtAddr(quint64 addr)
{
    writeSetting("Device/BtAddr", addr);
}

quint8 Configuration::btPort() const
{
    return quint8(readSetting("Device/BtPort", 0).toUInt());
}

void Configuration::setBtPort(quint8 port)
{
    writeSetting("Device/BtPort", int(port));
}

// The device reports its name with a terminating NUL and it is stored so;
// whoever uses it as a host name wants the text before it.
QByteArray Configuration::hostName() const
{
    const QByteArray stored = readSetting("Device/HostName").toByteArray();
    const int nul = stored.indexOf('\0');
    return nul < 0 ? stored : stored.left(nul);
}

void Configuration::setHostName(const QByteArray& name)
{
    writeSetting("Device/HostName", name);
}

quint16 Configuration::tcpPort() const
{
    return quint16(readSetting("Device/TcpPort", 0).toUInt());
}

void Configuration::setTcpPort(quint16 port)
{
    writeSetting("Device/TcpPort", int(port));
}

bool Configuration::doLogging() const
{
    return readSetting("Debug/DoLogging", false).toBool();
}

void Configuration::setDoLogging(bool on)
{
    writeSetting("Debug/DoLogging", on);
}

bool Configuration::devComLog() const
{
    return readSetting("Debug/DevComLog", true).toBool();
}

void Configuration::setDevComLog(bool on)
{
    writeSetting("Debug/DevComLog", on);
}

bool Configuration::debugSwitch(DebugSwitch which) const
{
    const SwitchKey& entry = switchKey(which);
    return readSetting(entry.key, entry.fallback).toBool();
}

void Configuration::setDebugSwitch(DebugSwitch which, bool on)
{
    writeSetting(switchKey(which).key, on);
}

QString Configuration::webSource() const
{
    return readSetting("Debug/WebSource", defaultWebSource()).toString();
}

void Configuration::setWebSource(const QString& url)
{
    writeSetting("Debug/WebSource", url);
}

int Configuration::webChannelPort() const
{
    return readSetting("Debug/WebChannelPort", kDefaultWebChannelPort).toInt();
}

void Configuration::setWebChannelPort(int port)
{
    writeSetting("Debug/WebChannelPort", port);
}

QString Configuration::frontendStatus() const
{
    return readSetting("Frontend/Status").toString();
}

void Configuration::setFrontendStatus(const QString& status)
{
    writeSetting("Frontend/Status", status);
}

QString Configuration::cciFilePath() const
{
    QDir dir(installDir());
    if (dir.exists(QStringLiteral("Config")))
        dir.cd(QStringLiteral("Config"));
    return dir.absoluteFilePath(QStringLiteral("ZkPenConfig.cci"));
}

QString Configuration::frontDir() const
{
    return QDir(installDir()).absoluteFilePath(QStringLiteral("Front"));
}

QString Configuration::supportLink() const
{
    return QString::fromLatin1(kSupportLink);
}

QString Configuration::defaultWebSource()
{
    return QString::fromLatin1(kWebSource);
}
