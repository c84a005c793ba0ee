#pragma once

// A scratch folder for targets whose parser reads a file by its path.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace FuzzFiles {

// Memory-backed when the system has it: a file is written for every input.
inline QTemporaryDir& scratch()
{
    static QTemporaryDir* dir = new QTemporaryDir(
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/zettik-fuzz-XXXXXX") : QString());
    return *dir;
}

inline QString write(const QString& name, const QByteArray& bytes)
{
    const QString path = scratch().filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    file.write(bytes);
    return path;
}

} // namespace FuzzFiles
