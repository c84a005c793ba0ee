#include "platform/InstallData.h"

#include <QCoreApplication>
#include <QDir>

namespace {
// Any of these beside the executable marks a build tree (or an unpacked copy).
const char* const kDataFolders[] = {"Config", "Front", "tessdata"};
// Where a package puts the data, relative to the executable's folder.
const char kSharedData[] = "../share/zettik";
} // namespace

QString installDataDirFor(const QString& executableDir)
{
    const QDir beside(executableDir);
    for (const char* folder : kDataFolders) {
        if (beside.exists(QLatin1String(folder)))
            return beside.absolutePath();
    }
    const QDir shared(beside.absoluteFilePath(QLatin1String(kSharedData)));
    if (shared.exists())
        return shared.canonicalPath();
    // Nothing anywhere: the errors then name the executable's folder, where a
    // developer expects the data.
    return beside.absolutePath();
}

QString privateModulePath(const QString& fileName)
{
    const QDir programs(QCoreApplication::applicationDirPath());
    return QDir::cleanPath(programs.absoluteFilePath(QLatin1String("../" ZETTIK_MODULE_DIR "/") + fileName));
}

QString installDataDir()
{
    return installDataDirFor(QCoreApplication::applicationDirPath());
}
