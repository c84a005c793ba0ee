/*
 * Turns hexadecimal text into key bytes and keeps the key in a file. Loading and saving share
 * parseTlsKeyText and the same limits on text and key length. Their error texts name the file or
 * folder concerned and leave out its contents.
 */
#include "device/TlsKey.h"

#include "platform/InstallData.h"
#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// A key file is a few lines; anything larger is not one.
constexpr qint64 kMaxKeyFileBytes = 4096;

QString badKeyText(const QString& what)
{
    return QStringLiteral("%1 does not hold 1 to %2 bytes in hexadecimal").arg(what).arg(kMaxTlsKeyBytes);
}
} // namespace

QString defaultTlsKeyFilePath()
{
    return QDir(installDataDir()).filePath(QLatin1String(kDefaultTlsKeyFile));
}

bool parseTlsKeyText(const QByteArray& text, int maxBytes, QByteArray* key)
{
    QByteArray digits;
    for (const QByteArray& line : text.split('\n')) {
        const int comment = line.indexOf('#');
        // simplified() turns tabs and a trailing carriage return into plain blanks, which are then
        // removed: "0A 1b # x" leaves "0A1b". Digits from several lines are joined into one key.
        const QByteArray content = (comment < 0 ? line : line.left(comment)).simplified().replace(' ', QByteArray());
        digits.append(content);
    }
    if (digits.isEmpty() || digits.size() % 2 != 0 || digits.size() / 2 > maxBytes)
        return false;
    // fromHex silently skips characters that are not hexadecimal, so a mistyped digit has to be
    // caught here.
    for (const char c : digits) {
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    *key = QByteArray::fromHex(digits);
    return true;
}

bool loadTlsKeyFile(const QString& path, QByteArray* key, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("TLS key file missing: expected at %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if ((file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) != 0) {
        *error = QStringLiteral("TLS key file %1 is readable by other users and is not used: make it private "
                                "(chmod 600) or enter the key again")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    // Asking for one byte beyond the limit tells a file of exactly 4096 bytes from a larger one.
    const QByteArray text = file.read(kMaxKeyFileBytes + 1);
    if (text.size() > kMaxKeyFileBytes || !parseTlsKeyText(text, kMaxTlsKeyBytes, key)) {
        *error = badKeyText(QStringLiteral("TLS key file %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

bool saveTlsKeyFile(const QString& path, const QByteArray& text, QString* error)
{
    // The text is checked before the disk is touched, so a mistyped key leaves an existing file as
    // it was.
    QByteArray key;
    if (text.size() > kMaxKeyFileBytes || !parseTlsKeyText(text, kMaxTlsKeyBytes, &key)) {
        *error = badKeyText(QStringLiteral("The key"));
        return false;
    }
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    // Only the parsed key is stored, as one line of hex digits; the user's own comments and
    // spacing are not kept.
    return writePrivateFile(path, "# TLS key of the Zettik scanners\n" + key.toHex() + '\n', error);
}
