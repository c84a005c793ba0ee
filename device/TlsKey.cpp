/*
 * Turns hexadecimal key text into bytes, loads such a text from a private file and writes one
 * back. Loading and saving share one parser and one size limit, so whatever saving accepts also
 * parses. The error texts built here never quote the digits, and no state is kept between calls.
 */
#include "device/TlsKey.h"

#include "platform/InstallData.h"
#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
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
    // Digits are gathered across lines, so a line break may even split a byte: "AB c # x" followed
    // by "D 01" gives "ABcD01", three bytes. simplified() turns tabs and carriage returns into
    // spaces, which are then removed.
    QByteArray digits;
    for (const QByteArray& line : text.split('\n')) {
        const int comment = line.indexOf('#');
        const QByteArray content = (comment < 0 ? line : line.left(comment)).simplified().replace(' ', QByteArray());
        digits.append(content);
    }
    // With maxBytes 16, 32 digits pass, 33 fail as odd and 34 as 17 bytes. A text of comments
    // alone fails as empty.
    if (digits.isEmpty() || digits.size() % 2 != 0 || digits.size() / 2 > maxBytes)
        return false;
    // fromHex() skips characters that are not hex digits, so without this check "12xz34" would
    // pass as the two bytes 12 34. The cast keeps bytes above 127 from reaching isxdigit() as
    // negative values, which is undefined.
    for (const char c : digits) {
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    *key = QByteArray::fromHex(digits);
    return true;
}

bool loadTlsKeyFile(const QString& path, QByteArray* key, QString* error)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString makePrivate = QStringLiteral("make it private (chmod 600) or enter the key again");
    QByteArray text;
    QString reason;
    switch (readPrivateFile(path, kMaxKeyFileBytes, &text, &reason)) {
    case PrivateRead::Read:
        break;
    case PrivateRead::Missing:
        *error = QStringLiteral("TLS key file missing: expected at %1").arg(shown);
        return false;
    case PrivateRead::CannotOpen:
        *error = QStringLiteral("TLS key file %1 cannot be read: %2").arg(shown, reason);
        return false;
    case PrivateRead::NotARegularFile:
        *error = QStringLiteral("TLS key file %1 is not a regular file and is not used").arg(shown);
        return false;
    case PrivateRead::ReadableByOthers:
        *error =
            QStringLiteral("TLS key file %1 is readable by other users and is not used: %2").arg(shown, makePrivate);
        return false;
    case PrivateRead::WritableByOthers:
        // Whoever may write the key decides whom the application trusts.
        *error =
            QStringLiteral("TLS key file %1 is writable by other users and is not used: %2").arg(shown, makePrivate);
        return false;
    case PrivateRead::TooLarge:
        *error = badKeyText(QStringLiteral("TLS key file %1").arg(shown));
        return false;
    }
    if (!parseTlsKeyText(text, kMaxTlsKeyBytes, key)) {
        *error = badKeyText(QStringLiteral("TLS key file %1").arg(shown));
        return false;
    }
    return true;
}

bool saveTlsKeyFile(const QString& path, const QByteArray& text, QString* error)
{
    QByteArray key;
    // Checked before the disk is touched, so a rejected text leaves an existing key file as it
    // was.
    if (text.size() > kMaxKeyFileBytes || !parseTlsKeyText(text, kMaxTlsKeyBytes, &key)) {
        *error = badKeyText(QStringLiteral("The key"));
        return false;
    }
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    // The parsed key is written, not the typed text: "AB CD # mine" is stored as "abcd". The
    // parser drops the leading comment line on loading.
    return writePrivateFile(path, "# TLS key of the Zettik scanners\n" + key.toHex() + '\n', error);
}
