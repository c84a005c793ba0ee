#include "ui/PageKey.h"

#include <QRandomGenerator>

#include <array>

namespace {

constexpr int kKeyWords = 4; // 128 bits
const char kQueryItem[] = "token";

} // namespace

namespace PageKey {

QString draw()
{
    std::array<quint32, kKeyWords> words;
    QRandomGenerator::system()->fillRange(words.data(), int(words.size()));
    QString key;
    for (const quint32 word : words)
        key += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return key;
}

QString queryItem()
{
    return QString::fromLatin1(kQueryItem);
}

// A plain search: the first regular expression compiled in this process would
// leave the expression compiler's code resident for the rest of the session,
// about 0.4 MB, for one log line per page opened.
QString withoutKey(const QString& url)
{
    const QString name = queryItem() + QLatin1Char('=');
    QString result = url;
    for (int at = result.indexOf(name); at >= 0; at = result.indexOf(name, at + 1)) {
        if (at == 0 || (result.at(at - 1) != QLatin1Char('?') && result.at(at - 1) != QLatin1Char('&')))
            continue;
        const int value = at + name.size();
        int end = value;
        while (end < result.size() && result.at(end) != QLatin1Char('&') && result.at(end) != QLatin1Char('#'))
            ++end;
        result.replace(value, end - value, QStringLiteral("…"));
    }
    return result;
}

bool matches(const QString& presented, const QString& key)
{
    const QByteArray a = presented.toUtf8();
    const QByteArray b = key.toUtf8();
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < b.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

} // namespace PageKey
