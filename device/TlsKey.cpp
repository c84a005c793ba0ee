#include "device/TlsKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {
// A key file is a few lines; anything larger is not one.
constexpr qint64 kMaxKeyFileBytes = 4096;
} // namespace

QString defaultTlsKeyFilePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kDefaultTlsKeyFile));
}

bool parseTlsKeyText(const QByteArray& text, int maxBytes, QByteArray* key)
{
    QByteArray digits;
    for (const QByteArray& line : text.split('\n')) {
        const int comment = line.indexOf('#');
        const QByteArray content = (comment < 0 ? line : line.left(comment)).simplified().replace(' ', QByteArray());
        digits.append(content);
    }
    if (digits.isEmpty() || digits.size() % 2 != 0 || digits.size() / 2 > maxBytes)
        return false;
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
    const QByteArray text = file.read(kMaxKeyFileBytes + 1);
    if (text.size() > kMaxKeyFileBytes || !parseTlsKeyText(text, kMaxTlsKeyBytes, key)) {
        *error = QStringLiteral("TLS key file %1 does not hold 1 to %2 bytes in hexadecimal")
                     .arg(QDir::toNativeSeparators(path))
                     .arg(kMaxTlsKeyBytes);
        return false;
    }
    return true;
}
