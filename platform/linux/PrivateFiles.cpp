/*
 * Reads, appends to and replaces files that only their owner may access, and makes the folder for
 * them. Rights of opened files are checked or set through the descriptor, so the check and the
 * data concern the same file even if the path is changed meanwhile. Failures come back as a result
 * value, in most cases with a text for the caller.
 */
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
// Any bit here means access for someone else: 0644 & 0077 is 0044, 0600 & 0077 is 0.
constexpr mode_t kGroupAndOther = 0077;
constexpr mode_t kReadByOthers = S_IRGRP | S_IROTH;
constexpr mode_t kWriteByOthers = S_IWGRP | S_IWOTH;
} // namespace

// Fills content only when the result is Read, and reason only when it is CannotOpen; otherwise
// both stay as the caller left them.
PrivateRead readPrivateFile(const QString& path, qint64 maxBytes, QByteArray* content, QString* reason)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
    // that never comes; the descriptor is looked at before a byte is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that a part of the path is a file, so nothing can exist at that path
        // either.
        if (errno == ENOENT || errno == ENOTDIR)
            return PrivateRead::Missing;
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return PrivateRead::CannotOpen;
    }
    struct stat info;
    PrivateRead result = PrivateRead::Read;
    // The first match decides: a file with mode 0666 is reported as ReadableByOthers, not as
    // WritableByOthers.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        result = PrivateRead::NotARegularFile;
    else if ((info.st_mode & kReadByOthers) != 0)
        result = PrivateRead::ReadableByOthers;
    else if ((info.st_mode & kWriteByOthers) != 0)
        result = PrivateRead::WritableByOthers;
    else if (info.st_size > maxBytes)
        result = PrivateRead::TooLarge;
    QByteArray data;
    // Skipped when a check above failed. The limit is applied again to the bytes really read: with
    // maxBytes 5000, reads of 4096 and 904 bytes pass, while 4096 and 905 give TooLarge.
    while (result == PrivateRead::Read) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *reason = QString::fromLocal8Bit(std::strerror(errno));
            result = PrivateRead::CannotOpen;
        } else if (n == 0) {
            break;
        } else if (data.size() + n > maxBytes) {
            result = PrivateRead::TooLarge; // grew while being read
        } else {
            data.append(buffer, int(n));
        }
    }
    ::close(fd);
    // Data gathered before a failure is dropped, so the caller never gets part of a file.
    if (result == PrivateRead::Read)
        *content = data;
    return result;
}

bool openPrivateAppend(QFile& file, const QString& path)
{
    // Created with the final rights at once: a file that is briefly 0644 can
    // be opened by another user and read from later.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kOwnerOnlyFile);
    if (fd < 0)
        return false;
    struct stat info;
    // The mode given to open() counts only for a new file. One that already exists with 0644 is
    // narrowed to 0600 here.
    if (::fstat(fd, &info) == 0 && (info.st_mode & kGroupAndOther) != 0)
        ::fchmod(fd, info.st_mode & ~kGroupAndOther);
    // On success the QFile owns the descriptor and closes it; on failure it is still ours to
    // close.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Replaces the file as a whole: the content goes to a temporary file that is then renamed over the
// old one. Until the rename succeeds, the old file stays as it was.
bool writePrivateFile(const QString& path, const QByteArray& content, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // In the same folder as the target, because rename() cannot move a file to another file
    // system.
    const QByteArray temporary = name + ".new";
    ::unlink(temporary.constData());
    // O_EXCL and O_NOFOLLOW: never write through a file or link someone else
    // put there; the rights are final from the first byte.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const char* data = content.constData();
    qint64 left = content.size();
    // The umask can take bits away from the mode given to open(); this sets exactly 0600.
    bool written = ::fchmod(fd, kOwnerOnlyFile) == 0;
    while (written && left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // write() may take fewer bytes than offered; the loop then goes on with the rest.
        written = n > 0;
        data += n;
        left -= n;
    }
    // Flushed before the rename, so that after a crash the name does not stand for content that
    // never reached the disk.
    written = written && ::fsync(fd) == 0;
    // Saved now because close() may change errno.
    const int writeErrno = errno;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), name.constData()) != 0) {
        // If the writing succeeded, it was rename() that failed, and errno is its own.
        const int failure = written ? errno : writeErrno;
        ::unlink(temporary.constData());
        *error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }
    return true;
}

// Creates only the last folder of the path; its parent must exist. A folder already there must
// pass the checks below and is refused, not repaired, when it does not.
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
    // A folder with 0750 leaves 0050 here and is refused.
    if ((info.st_mode & kGroupAndOther) != 0) {
        *error = QStringLiteral("%1 is open to other users").arg(path);
        return false;
    }
    return true;
}
