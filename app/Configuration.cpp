/*
 * Gives typed access to the application's settings and locates the files that go with its
 * installation. A setting's getter and setter name it by its Setting; the table in settingKeys()
 * supplies key and default, and readSetting() and writeSetting() go to the store or, for an object
 * built over values, to its own map. loggingEnabled() and userTlsKeyFile() ask the store in either
 * case. Setters that emit a signal write first, so a listener that reads the setting back gets the
 * new value.
 */
#include "app/Configuration.h"

#include "app/Autostart.h"
#include "app/SettingsFormat.h"

#include "device/TlsKey.h"
#include "output/CciFile.h"
#include "platform/InstallData.h"
#include "platform/LogExcerpt.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVector>
#include <QtDebug>

#include <algorithm>
#include <atomic>

namespace {

// No hosted copy of the front-end by default: a plain-http address would let
// anyone on the way serve the pages that talk to the application, so the
// local pages are used until the user names an https (or loopback) source.
const char kWebSource[] = "";
const char kSupportLink[] = "https://www.morvane.ch/zettik/support";
// A slot with this text counts as unused; financialSoftwares() leaves it out.
const char kUndefinedSlot[] = "<nicht definiert>";
// This and the next two are the highest numbers that bounded() lets through for their settings.
constexpr int kLastLang = kLanguageCount - 1;
constexpr int kLastReaderLang = 3;
constexpr int kLastLinkType = int(LinkType::Tcp);
constexpr int kDefaultWebChannelPort = 12345;
const char kUserTlsKeyFile[] = "zettik-tls.key";

// Every key of the settings store and its value when absent: the one place
// they are written. The getters and setters below name a key by its Setting.
struct SettingKey
{
    // Rows are found by this field, not by position, so their order is free.
    Configuration::Setting which;
    const char* key;
    QVariant fallback;
};

const QVector<SettingKey>& settingKeys()
{
    using S = Configuration::Setting;
    // Built on the first call and kept from then on, so the references settingKey() returns stay
    // valid. C++ makes this initialisation thread-safe, which matters because loggingEnabled()
    // gets here from any thread.
    static const QVector<SettingKey> keys = {
        {S::AppLanguage, "Application/Language", QVariant()}, // absent: the system's language
        {S::ReaderLanguage, "Reader/Language", 0},
        {S::RclAllFonts, "Application/RclAllFonts", true},
        {S::ShowPreview, "Application/Preview", false},
        {S::WizzardAlreadyRun, "Application/WizzardAlreadyRun", false},
        {S::PreferredSoftwares, "Softwares/Preferred", QStringList()},
        {S::SelectedSoftware, "Softwares/Selected", QString()},
        {S::Transport, "Device/Transport", 0},
        {S::BtAddr, "Device/BtAddr", 0},
        {S::BtPort, "Device/BtPort", 0},
        {S::HostName, "Device/HostName", QByteArray()},
        {S::TcpPort, "Device/TcpPort", 0},
        {S::FrontendStatus, "Frontend/Status", QString()},
        {S::DoLogging, "Debug/DoLogging", false},
        {S::DevComLog, "Debug/DevComLog", true},
        {S::UseTls, "Debug/UseTls", true},
        {S::Rot90, "Debug/Rot90", false},
        {S::AskBatStat, "Debug/AskBatStat", true},
        {S::SupressScanResult, "Debug/SupressScanResult", false},
        {S::TxOff, "Debug/TxOff", false},
        {S::UseWebSource, "Debug/UseWebSource", false},
        {S::WebSource, "Debug/WebSource", QString::fromLatin1(kWebSource)},
        {S::DontScaleBrowser, "Debug/DontScaleBrowser", false},
        {S::WebChannelPort, "Debug/WebChannelPort", kDefaultWebChannelPort},
        {S::SuppressFindWifi, "Debug/SuppressFindWifi", false},
        {S::TlsKeyFile, "Security/TlsKeyFile", QString()}, // empty: the user's key, else the installation's
        {S::StartWithDesktop, "Application/StartWithDesktop", false},
    };
    return keys;
}

const SettingKey& settingKey(Configuration::Setting which)
{
    for (const SettingKey& entry : settingKeys()) {
        if (entry.which == which)
            return entry;
    }
    // Reached only if a Setting has no row in the table, which is undefined behaviour and not a
    // reported error. A new enumerator therefore needs its row at the same time.
    Q_UNREACHABLE();
}

// The debug switches are settings of their own; this maps one to the other.
Configuration::Setting settingOf(Configuration::DebugSwitch which)
{
    using D = Configuration::DebugSwitch;
    using S = Configuration::Setting;
    // There is no default branch, so a compiler can warn when a new DebugSwitch lacks its case.
    switch (which) {
    case D::SuppressFindWifi:
        return S::SuppressFindWifi;
    case D::DontScaleBrowser:
        return S::DontScaleBrowser;
    case D::UseWebSource:
        return S::UseWebSource;
    case D::Rot90:
        return S::Rot90;
    case D::TxOff:
        return S::TxOff;
    case D::SupressScanResult:
        return S::SupressScanResult;
    case D::AskBatStat:
        return S::AskBatStat;
    case D::UseTls:
        return S::UseTls;
    }
    Q_UNREACHABLE();
}

// Every read opens the store afresh: what another part (or another process)
// wrote is what the next read sees.
QVariant readStored(Configuration::Setting which)
{
    const SettingKey& entry = settingKey(which);
    // The fallback stands in for an absent key only. A stored value of an unexpected type is
    // returned as it is, and the getter's conversion has to cope with it.
    return SettingsFormat::openStore()->value(QLatin1String(entry.key), entry.fallback);
}

// Stored numbers outside 0..last (negative ones too) read as 0.
int bounded(const QVariant& stored, int last)
{
    // The unsigned conversion lets one comparison cover both ends. With last = 3, a stored 3 stays
    // 3 and 4 gives 0; the integer -1 turns into 4294967295, which is above 3 and gives 0 too.
    // Text that is no number converts to 0 by itself.
    const uint value = stored.toUInt();
    return value <= uint(last) ? int(value) : 0;
}

Language langOfLocale(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::English:
        return Language::English;
    case QLocale::French:
        return Language::French;
    case QLocale::Italian:
        return Language::Italian;
    // Any other language gets German here, because appLang() needs a usable answer;
    // hostDefaultLang() reports Unknown instead.
    default:
        return Language::German;
    }
}

} // namespace

Configuration::Configuration(QObject* parent, const QString& installDir) : QObject(parent), m_installDir(installDir) {}

// An empty map counts as values too: m_values is then set, so absent keys give their defaults and
// readSetting() does not turn to the store.
Configuration::Configuration(const QVariantMap& values, const QString& installDir, QObject* parent)
    : QObject(parent), m_installDir(installDir), m_values(values)
{
}

QVariant Configuration::readSetting(Setting which) const
{
    if (!m_values)
        return readStored(which);
    const SettingKey& entry = settingKey(which);
    return m_values->value(QLatin1String(entry.key), entry.fallback);
}

void Configuration::writeSetting(Setting which, const QVariant& value)
{
    const QString key = QLatin1String(settingKey(which).key);
    // With values of its own, the change stays in this object; no other Configuration sees it.
    if (m_values)
        m_values->insert(key, value);
    else
        SettingsFormat::setValue(*SettingsFormat::openStore(), key, value);
}

QString Configuration::installDir() const
{
    return m_installDir.isEmpty() ? installDataDir() : m_installDir;
}

// QLocale() is the system locale unless a test has set a default; the language
// of the host is only a fallback for a user who never chose one.
Language Configuration::appLang() const
{
    // The table's fallback for this key is an invalid QVariant, so isValid() can tell a missing
    // key from a stored 0, which is a real choice of language.
    const QVariant stored = readSetting(Setting::AppLanguage);
    if (!stored.isValid())
        return langOfLocale(QLocale());
    return Language(bounded(stored, kLastLang));
}

void Configuration::setAppLang(Language lang)
{
    if (lang == appLang())
        return;
    writeSetting(Setting::AppLanguage, int(lang));
    emit sigAppLangChanged();
}

Language Configuration::hostDefaultLang() const
{
    // A locale name such as "de_CH" is cut to "de" and compared as "DE". The C locale is named
    // just "C", matches nothing and ends as Unknown.
    const QString code = QLocale().name().left(2).toUpper();
    if (code == QLatin1String("DE"))
        return Language::German;
    if (code == QLatin1String("FR"))
        return Language::French;
    if (code == QLatin1String("IT"))
        return Language::Italian;
    if (code == QLatin1String("EN"))
        return Language::English;
    return Language::Unknown;
}

int Configuration::ocrLang() const
{
    return bounded(readSetting(Setting::ReaderLanguage), kLastReaderLang);
}

void Configuration::setOcrLangIndex(int index)
{
    if (index == ocrLang())
        return;
    writeSetting(Setting::ReaderLanguage, index);
    emit sigOcrLangChanged();
}

bool Configuration::rclAllFonts() const
{
    return readSetting(Setting::RclAllFonts).toBool();
}

void Configuration::setRclAllFonts(bool all)
{
    // Setting the current value again neither writes nor emits, so a listener that sets the same
    // value back cannot start an endless round of signals.
    if (all == rclAllFonts())
        return;
    writeSetting(Setting::RclAllFonts, all);
    emit sigCodelineAllFonts();
}

bool Configuration::showPreview() const
{
    return readSetting(Setting::ShowPreview).toBool();
}

void Configuration::setShowPreview(bool show)
{
    if (show == showPreview())
        return;
    writeSetting(Setting::ShowPreview, show);
    emit sigShowPreviewChanged();
}

bool Configuration::wizzardAlreadyRun() const
{
    return readSetting(Setting::WizzardAlreadyRun).toBool();
}

void Configuration::setWizzardAlreadyRun(bool done)
{
    writeSetting(Setting::WizzardAlreadyRun, done);
}

QStringList Configuration::preferredSoftwares() const
{
    return readSetting(Setting::PreferredSoftwares).toStringList();
}

void Configuration::setPreferredSoftwares(const QStringList& names)
{
    // Names are trimmed and blank ones dropped, with order and duplicates kept: " A ", "" and "B"
    // are stored as "A" and "B".
    QStringList kept;
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    writeSetting(Setting::PreferredSoftwares, kept);
    // The first name is selected only while nothing is selected yet; an existing selection stays
    // even if the new list lacks it. The list is already written by now, so a listener to
    // sigSoftwareSelected reads the new one.
    if (!kept.isEmpty() && selectedSoftware().isEmpty())
        setSelectedSoftware(kept.first());
}

QString Configuration::selectedSoftware() const
{
    return readSetting(Setting::SelectedSoftware).toString();
}

void Configuration::setSelectedSoftware(const QString& name)
{
    // Unlike setShowPreview(), this writes and emits on every call, even when the name is
    // unchanged.
    writeSetting(Setting::SelectedSoftware, name.trimmed());
    emit sigSoftwareSelected();
}

QStringList Configuration::financialSoftwares() const
{
    QList<CciEntry> entries;
    readCciFile(cciFilePath(), entries);
    return financialSoftwares(entries);
}

// Collects the values in file order, without sorting or removing duplicates.
QStringList Configuration::financialSoftwares(const QList<CciEntry>& cciEntries)
{
    QStringList names;
    for (const CciEntry& entry : cciSection(cciEntries, QByteArrayLiteral("KREDITOR"))) {
        // Only the first four bytes of the key count, in either case, so "Kred1" and "KRED12" both
        // pass.
        if (entry.key.left(4).toLower() != "kred")
            continue;
        if (entry.value.isEmpty() || entry.value == kUndefinedSlot)
            continue;
        // Qt's QByteArray overload would stop at a NUL and list an empty name.
        names.append(QString::fromLatin1(entry.value.constData(), entry.value.size()));
    }
    return names;
}

LinkType Configuration::transport() const
{
    // The limit is LinkType::Tcp: a stored number above it reads as 0, the same as an absent key.
    return LinkType(bounded(readSetting(Setting::Transport), kLastLinkType));
}

void Configuration::setTransport(LinkType linkType)
{
    writeSetting(Setting::Transport, int(linkType));
}

quint64 Configuration::btAddr() const
{
    return readSetting(Setting::BtAddr).toULongLong();
}

void Configuration::setBtAddr(quint64 addr)
{
    writeSetting(Setting::BtAddr, addr);
}

quint8 Configuration::btPort() const
{
    return quint8(readSetting(Setting::BtPort).toUInt());
}

void Configuration::setBtPort(quint8 port)
{
    writeSetting(Setting::BtPort, int(port));
}

// The device reports its name with a terminating NUL and it is stored so;
// whoever uses it as a host name wants the text before it.
QByteArray Configuration::hostName() const
{
    const QByteArray stored = readSetting(Setting::HostName).toByteArray();
    // The four bytes "pen" plus NUL give index 3, so the first three bytes are returned. A stored
    // name without a NUL is returned whole.
    const int nul = stored.indexOf('\0');
    return nul < 0 ? stored : stored.left(nul);
}

void Configuration::setHostName(const QByteArray& name)
{
    writeSetting(Setting::HostName, name);
}

quint16 Configuration::tcpPort() const
{
    return quint16(readSetting(Setting::TcpPort).toUInt());
}

void Configuration::setTcpPort(quint16 port)
{
    writeSetting(Setting::TcpPort, int(port));
}

bool Configuration::doLogging() const
{
    return readSetting(Setting::DoLogging).toBool();
}

bool Configuration::loggingEnabled()
{
    // A message from inside the store's reader or writer cannot open the
    // store; it goes by the switch as it was last read.
    static std::atomic<bool> lastRead{false};
    // This test must come before readStored(), which opens the store and would re-enter it from
    // its own reader or writer. Until a first normal read has succeeded, such messages see false.
    if (SettingsFormat::isBusyOnThisThread())
        return lastRead;
    const bool on = readStored(Setting::DoLogging).toBool();
    // Atomic because threads that log at the same time share this value.
    lastRead = on;
    return on;
}

void Configuration::setDoLogging(bool on)
{
    writeSetting(Setting::DoLogging, on);
}

bool Configuration::devComLog() const
{
    return readSetting(Setting::DevComLog).toBool();
}

void Configuration::setDevComLog(bool on)
{
    writeSetting(Setting::DevComLog, on);
}

// Goes through the same table as the other settings, so the default of a switch is the one in its
// row: UseTls and AskBatStat are on when absent, the other switches off.
bool Configuration::debugSwitch(DebugSwitch which) const
{
    return readSetting(settingOf(which)).toBool();
}

void Configuration::setDebugSwitch(DebugSwitch which, bool on)
{
    writeSetting(settingOf(which), on);
}

QString Configuration::webSource() const
{
    return readSetting(Setting::WebSource).toString();
}

void Configuration::setWebSource(const QString& url)
{
    writeSetting(Setting::WebSource, url);
}

int Configuration::webChannelPort() const
{
    return readSetting(Setting::WebChannelPort).toInt();
}

void Configuration::setWebChannelPort(int port)
{
    writeSetting(Setting::WebChannelPort, port);
}

QString Configuration::tlsKeyFile() const
{
    QString chosen = readSetting(Setting::TlsKeyFile).toString();
    // A chosen path is returned without a check that it exists. If the file is gone, the error
    // then names that path and no other key is used silently in its place.
    if (!chosen.isEmpty())
        return chosen;
    // The entered key is looked for before the installation's, so a key saved by storeTlsKey()
    // takes effect even where the installation brings one.
    QString entered = userTlsKeyFile();
    if (QFileInfo::exists(entered))
        return entered;
    const QString installed = QDir(installDir()).filePath(QLatin1String(kDefaultTlsKeyFile));
    return QFileInfo::exists(installed) ? installed : entered;
}

QString Configuration::userTlsKeyFile() const
{
    // Derived from the store's own file name, so the key file follows the settings file wherever
    // that lies.
    return QFileInfo(SettingsFormat::openStore()->fileName()).absoluteDir().filePath(QLatin1String(kUserTlsKeyFile));
}

// A file the user chose gets the new key; otherwise the user's own file,
// never the installation's, which is not the user's to change.
bool Configuration::storeTlsKey(const QByteArray& text, QString* error)
{
    const QString chosen = readSetting(Setting::TlsKeyFile).toString();
    if (!saveTlsKeyFile(chosen.isEmpty() ? userTlsKeyFile() : chosen, text, error))
        return false;
    // Emitted only after the file has been written, so a listener can load the new key at once
    // through tlsKeyFile().
    emit sigTlsKeyStored();
    return true;
}

QString Configuration::tlsKeyProblem() const
{
    QByteArray key;
    QString problem;
    // Loads the key for real instead of just looking for the file, so an unusable key is reported
    // as well as a missing one. The key itself is discarded.
    if (loadTlsKeyFile(tlsKeyFile(), &key, &problem))
        return QString();
    // Names the file that storeTlsKey() would write, which is not always the one that failed: with
    // no chosen file, a bad key in the installation still points the user to their own file. Both
    // texts go into one arg() call, so a "%2" inside the problem text is not taken for a
    // placeholder.
    return QStringLiteral("%1. The key configured in the scanners goes into %2: enter it in the settings "
                          "(tab Debug) or in the test centre.")
        .arg(problem, QDir::toNativeSeparators(readSetting(Setting::TlsKeyFile).toString().isEmpty() ? userTlsKeyFile()
                                                                                                     : tlsKeyFile()));
}

QString Configuration::autostartFile()
{
    return Autostart::entryFile();
}

bool Configuration::startWithDesktop() const
{
    // Both must hold, so an entry deleted outside the application reads as off although the stored
    // setting still says on.
    return readSetting(Setting::StartWithDesktop).toBool() && QFileInfo::exists(autostartFile());
}

bool Configuration::setStartWithDesktop(bool on)
{
    const QString program = m_autostartProgram.isEmpty() ? QCoreApplication::applicationFilePath() : m_autostartProgram;
    // A refused request is handled as switching off: false is stored and an entry from before is
    // removed, so that no old entry goes on starting the program.
    const bool refused = on && !Autostart::canStart(program);
    if (refused)
        on = false;
    // Stored before the entry is touched. If writing a first entry then fails, the setting says on
    // but the file is absent, and startWithDesktop() still answers false.
    writeSetting(Setting::StartWithDesktop, on);
    // removeEntry() stands first so that it runs for a refusal too; with the operands swapped, &&
    // would skip it. The refusal still makes the result false, even when the removal succeeds.
    if (!on)
        return Autostart::removeEntry() && !refused;
    return Autostart::writeEntry(program);
}

void Configuration::setTlsKeyFile(const QString& path)
{
    writeSetting(Setting::TlsKeyFile, path);
}

QString Configuration::keyName(Setting which)
{
    return QString::fromLatin1(settingKey(which).key);
}

QString Configuration::frontendStatus() const
{
    return readSetting(Setting::FrontendStatus).toString();
}

void Configuration::setFrontendStatus(const QString& status)
{
    writeSetting(Setting::FrontendStatus, status);
}

QString Configuration::cciFilePath() const
{
    QDir dir(installDir());
    // The file is expected in "Config" where the installation data has that folder, else directly
    // in the installation folder. Only the folder is checked, so the returned path may name a file
    // that does not exist.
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
