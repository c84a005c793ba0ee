#include "app/LogFile.h"

#include "app/Configuration.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <cstdio>

namespace {

const char kLogFileName[] = "Zettik.log";
// Logging left on for months must not fill the home folder.
constexpr qint64 kLogRotateBytes = qint64{10} * 1024 * 1024;
const char kOldLogSuffix[] = ".1";

const char* prefixOf(QtMsgType type)
{
    if (type == QtWarningMsg)
        return "WRN: ";
    if (type == QtCriticalMsg || type == QtFatalMsg)
        return "ERR: ";
    return "INF: ";
}

} // namespace

namespace LogFile {

void append(QtMsgType type, const QString& text)
{
    // Reading the settings may itself log; such a nested message is not written.
    static thread_local bool busy = false;
    if (busy)
        return;
    busy = true;
    if (Configuration::loggingEnabled()) {
        const QByteArray line = prefixOf(type) + text.toUtf8() + '\n';
        // Threads log at once; one of them moves the full file away, and no
        // line goes to the old file after its move.
        static QMutex fileMutex;
        const QMutexLocker locked(&fileMutex);
        const QString path = QDir::home().absoluteFilePath(QLatin1String(kLogFileName));
        QFile file;
        if (openPrivateAppend(file, path)) {
            if (file.size() > 0 && file.size() + line.size() > kLogRotateBytes) {
                file.close();
                // The move keeps the file's owner-only rights.
                const bool moved = ::rename(QFile::encodeName(path).constData(),
                                            QFile::encodeName(path + QLatin1String(kOldLogSuffix)).constData()) == 0;
                // Where the old generation cannot be kept the bound still holds.
                if (openPrivateAppend(file, path) && !moved)
                    file.resize(0);
            }
            if (file.isOpen()) {
                file.write(line);
                file.close();
            }
        }
    }
    busy = false;
}

} // namespace LogFile
