#include "imaging/QrText.h"

#include <QList>
#include <QTextCodec>

namespace {

// The character-set codes of the SEPA credit-transfer QR format that need a
// codec lookup (1 = UTF-8 and 2 = Latin-1 need none).
const char* codecNameFor(int code)
{
    switch (code) {
    case 3:
        return "ISO 8859-2";
    case 4:
        return "ISO 8859-4";
    case 5:
        return "ISO 8859-5";
    case 6:
        return "ISO 8859-7";
    case 7:
        return "ISO 8859-10";
    case 8:
        return "ISO 8859-15";
    default:
        return nullptr;
    }
}

// Qt's QByteArray overloads stop at the first NUL; a payload is decoded whole,
// whatever its character set.
QString fromUtf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

} // namespace

QString decodeQrText(const QByteArray& payload)
{
    if (payload.startsWith("BV01") || !payload.startsWith("BCD"))
        return fromUtf8(payload);
    const QList<QByteArray> lines = payload.split('\n');
    if (lines.size() < 3)
        return fromUtf8(payload);
    bool ok = false;
    const int code = lines.at(2).trimmed().toInt(&ok);
    if (!ok)
        return fromUtf8(payload);
    if (code == 2)
        return QString::fromLatin1(payload.constData(), payload.size());
    if (const char* name = codecNameFor(code)) {
        if (QTextCodec* codec = QTextCodec::codecForName(name))
            return codec->toUnicode(payload);
    }
    return fromUtf8(payload);
}
