/*
 * Filters scanned text one character at a time; the Latin-1 overload decodes, uses the same filter
 * and encodes again, which is lossless because the filter adds nothing but blanks.
 */
#include "output/PrintableText.h"

namespace {

constexpr char16_t kDelete = 0x7f;
constexpr char16_t kLastC1 = 0x9f;

bool isWordBreak(char16_t c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= kDelete && c <= kLastC1);
}

} // namespace

QString printableText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // "a\r\nb" thus gives "a b", while a carriage return alone or at the very end gets its own
        // blank.
        if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue; // the line feed that follows stands for the pair
        // Word breaks are control characters too, so testing them first keeps adjoining words
        // apart.
        if (isWordBreak(c))
            out += QLatin1Char(' ');
        else if (!isControl(c))
            out += QChar(c);
    }
    return out;
}

QByteArray printableText(const QByteArray& latin1)
{
    return printableText(QString::fromLatin1(latin1)).toLatin1();
}
