#include "platform/PrivateFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t kOwnerOnlyFile = 0600;
constexpr mode_t kOwnerOnlyFolder = 0700;
constexpr mode_t kGroupAndOther = 0077;
} // namespace

bool openPrivateAppend(QFile& file, const QString& path)
{
    // Created with the final rights at once: a file that is briefly 0644 can
    // be opened by another user and read from later.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kOwnerOnlyFile);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) == 0 && (info.st_mode & kGroupAndOther) != 0)
        ::fchmod(fd, info.st_mode & ~kGroupAndOther);
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool ensurePrivateFolder(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), kOwnerOnlyFolder) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info;
    // lstat: a link planted in place of the folder is not followed.
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (info.st_uid != ::getuid()) {
        *error = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    if ((info.st_mode & kGroupAndOther) != 0) {
        *error = QStringLiteral("%1 is open to other users").arg(path);
        return false;
    }
    return true;
}
