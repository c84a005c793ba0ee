#include "platform/LogExcerpt.h"

namespace {
QString quoted(const QString& value, int length)
{
    QString out;
    out.reserve(qMin(value.size(), kLogExcerptChars) + 2);
    out += QLatin1Char('"');
    for (int i = 0; i < qMin(value.size(), kLogExcerptChars); ++i) {
        const QChar c = value.at(i);
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    out += QLatin1Char('"');
    if (length > kLogExcerptChars)
        out += QStringLiteral("… (%1 characters)").arg(length);
    return out;
}
} // namespace

QString logExcerpt(const QString& value)
{
    return quoted(value, value.size());
}

QString logExcerpt(const QByteArray& value)
{
    return quoted(QString::fromLatin1(value.left(kLogExcerptChars)), value.size());
}
