#include "app/SettingsFormat.h"

#include "app/IniDialect.h"

#include "platform/LogExcerpt.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <QtDebug>

#include <atomic>

namespace {

const char kRefusedTimeFormat[] = "yyyyMMdd-HHmmss";
// Refusals within one second get "-2", "-3", ... after the time.
constexpr int kMaxRefusedNames = 100;

// The file behind a device (QSaveFile names the file it replaces), or empty.
QString fileNameOf(const QIODevice& device)
{
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : QString();
}

QString storeName(const QString& fileName)
{
    return fileName.isEmpty() ? QStringLiteral("store") : fileName;
}

// Each kind of refusal is logged once per process: every getter opens the
// store afresh, and one hostile value would otherwise fill the log.
void warnOnce(std::atomic<bool>& said, const QString& fileName, const QString& what)
{
    if (said.exchange(true))
        return;
    qWarning().noquote()
        << QStringLiteral("Settings %1: %2 (further ones are not reported)").arg(storeName(fileName), what);
}

std::atomic<bool> g_saidSerialised{false};
std::atomic<bool> g_saidUnwritable{false};
std::atomic<bool> g_saidStillRefused{false};

thread_local int t_busyDepth = 0;

class BusyOnThisThread
{
public:
    BusyOnThisThread() { ++t_busyDepth; }
    ~BusyOnThisThread() { --t_busyDepth; }
    BusyOnThisThread(const BusyOnThisThread&) = delete;
    BusyOnThisThread& operator=(const BusyOnThisThread&) = delete;
};

// Files that were refused but could not be moved aside: never written over.
QMutex g_refusedMutex;
QSet<QString> g_refusedInPlace;

void setRefusedInPlace(const QString& fileName, bool refused)
{
    const QMutexLocker lock(&g_refusedMutex);
    if (refused)
        g_refusedInPlace.insert(fileName);
    else
        g_refusedInPlace.remove(fileName);
}

bool isRefusedInPlace(const QString& fileName)
{
    const QMutexLocker lock(&g_refusedMutex);
    return g_refusedInPlace.contains(fileName);
}

// Moves a store that is not read out of the way, so that what the user had
// survives the next write, and says where it went. QFile::rename never
// replaces an existing file, so an earlier refused store stays as it is.
void keepAside(const QString& fileName, const QString& why)
{
    const QString stem = fileName + QLatin1String(SettingsFormat::kRefusedSuffix) +
                         QDateTime::currentDateTime().toString(QLatin1String(kRefusedTimeFormat));
    QFile file(fileName);
    for (int n = 1; n <= kMaxRefusedNames; ++n) {
        const QString aside = n == 1 ? stem : QStringLiteral("%1-%2").arg(stem).arg(n);
        if (QFileInfo::exists(aside))
            continue;
        if (file.rename(aside)) {
            setRefusedInPlace(fileName, false);
            qWarning().noquote() << QStringLiteral("Settings %1: %2; kept as %3, every setting has its default and "
                                                   "changes go to a new file")
                                        .arg(fileName, why, aside);
            return;
        }
        if (QFileInfo::exists(aside))
            continue; // taken meanwhile
        break;
    }
    setRefusedInPlace(fileName, true);
    qWarning().noquote() << QStringLiteral("Settings %1: %2; cannot be kept aside (%3), so every setting has its "
                                           "default and nothing is written over it")
                                .arg(fileName, why, file.errorString());
}

// Values of types the format cannot hold are left out, with a warning naming
// `fileName`.
QByteArray serialised(const QSettings::SettingsMap& map, const QString& fileName)
{
    return IniDialect::serialise(map, [&fileName](const QString& key, const QVariant& value) {
        warnOnce(g_saidUnwritable, fileName,
                 QStringLiteral("%1 has a value of type %2, which this format does not store; left out")
                     .arg(key, QString::fromLatin1(value.typeName())));
    });
}

} // namespace

namespace SettingsFormat {

QSettings::Format format()
{
    // Case-sensitive keys, as the native format on Unix has them.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), &read, &write, Qt::CaseSensitive);
    return registered;
}

std::unique_ptr<QSettings> openStore()
{
    const auto open = [] {
        return std::make_unique<QSettings>(format(), QSettings::UserScope, QCoreApplication::organizationName(),
                                           QCoreApplication::applicationName());
    };
    auto store = open();
    // Qt reads a store it cannot open as empty and writes nothing to it; the
    // user's changes would be lost without a word. Moved aside, the store
    // starts afresh in a new file.
    if (store->status() == QSettings::AccessError) {
        QFile file(store->fileName());
        if (file.exists() && !file.open(QIODevice::ReadOnly)) {
            keepAside(file.fileName(), QStringLiteral("cannot be read (%1)").arg(file.errorString()));
            store = open();
        }
    }
    return store;
}

bool setValue(QSettings& store, const QString& key, const QVariant& value)
{
    // What the next write would make of the store: every key it has, and this one.
    QSettings::SettingsMap map;
    for (const QString& stored : store.allKeys())
        map.insert(stored, store.value(stored));
    map.insert(key, value);
    const qint64 bytes = serialised(map, store.fileName()).size();
    if (bytes > kMaxStoreBytes) {
        qWarning().noquote() << QStringLiteral("Settings %1: %2 not written: with its new value the store would be "
                                               "%3 bytes, more than %4; it keeps what it had")
                                    .arg(store.fileName(), key)
                                    .arg(bytes)
                                    .arg(kMaxStoreBytes);
        return false;
    }
    store.setValue(key, value);
    return true;
}

bool isBusyOnThisThread()
{
    return t_busyDepth > 0;
}

bool read(QIODevice& device, QSettings::SettingsMap& map)
{
    const BusyOnThisThread busy;
    // A file tells its size; only a stream needs a buffer of the bound.
    const bool tooLarge = !device.isSequential() && device.size() - device.pos() > kMaxStoreBytes;
    const QByteArray data = tooLarge                ? QByteArray()
                            : device.isSequential() ? device.read(kMaxStoreBytes + 1)
                                                    : device.readAll();
    const QString fileName = fileNameOf(device);
    if (tooLarge || data.size() > kMaxStoreBytes) {
        const QString why = QStringLiteral("larger than %1 bytes, not read").arg(kMaxStoreBytes);
        if (fileName.isEmpty())
            qWarning().noquote() << QStringLiteral("Settings store: %1").arg(why);
        else
            keepAside(fileName, why);
        return false;
    }
    if (!fileName.isEmpty())
        setRefusedInPlace(fileName, false);
    IniDialect::parse(
        data, [&map](const QString& key, const QVariant& value) { map.insert(key, value); },
        [&map, &fileName](const QString& key) {
            warnOnce(g_saidSerialised, fileName,
                     QStringLiteral("%1 holds a serialised value, which is not read; the setting has its default")
                         .arg(logExcerpt(key)));
            // The last line of a key decides, as it does for any other value.
            map.remove(key);
        });
    return true;
}

bool write(QIODevice& device, const QSettings::SettingsMap& map)
{
    const BusyOnThisThread busy;
    const QString fileName = fileNameOf(device);
    if (!fileName.isEmpty() && isRefusedInPlace(fileName)) {
        warnOnce(g_saidStillRefused, fileName, QStringLiteral("was refused and is still in place; not written over"));
        return false;
    }
    const QByteArray out = serialised(map, fileName);
    // The reader would refuse the result, and every setting would be lost
    // at the next start.
    if (out.size() > kMaxStoreBytes) {
        qWarning().noquote() << QStringLiteral("Settings %1: would be %2 bytes, more than %3; not written, the file "
                                               "keeps what it had")
                                    .arg(storeName(fileName))
                                    .arg(out.size())
                                    .arg(kMaxStoreBytes);
        return false;
    }
    return device.write(out) == out.size();
}

} // namespace SettingsFormat
