#include "app/IniDialect.h"

#include <QStringList>

namespace {

enum CharTrait {
    Space = 1,
    Special = 2,
};

int traitsOf(char c)
{
    switch (c) {
    case ' ':
    case '\t':
        return Space;
    case '\n':
    case '\r':
        return Space | Special;
    case '"':
    case ';':
    case '=':
    case '\\':
        return Special;
    default:
        return 0;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One logical line: a backslash before a line break continues it, a quoted
// line break belongs to it, and ';' starts a comment outside quotes.
struct Line
{
    int start = 0;
    int length = 0;
    int equals = -1; // the first '=' outside quotes, or -1
};

bool nextLine(const QByteArray& bytes, int& pos, Line& line)
{
    const char* const data = bytes.constData();
    const int size = bytes.size();
    bool inQuotes = false;
    line.equals = -1;
    int start = pos;
    while (start < size && (traitsOf(data[start]) & Space))
        ++start;
    int i = start;
    while (i < size) {
        const char c = data[i++];
        if (!(traitsOf(c) & Special))
            continue;
        if (c == '=') {
            if (!inQuotes && line.equals < 0)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                if (i < size) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (i == start + 1) { // ';' opening a line: a comment to its end
            while (i < size && data[i] != '\n' && data[i] != '\r')
                ++i;
            while (i < size && (traitsOf(data[i]) & Space))
                ++i;
            start = i;
        } else if (!inQuotes) { // ';' later on: the rest of the line is a comment
            --i;
            break;
        }
    }
    pos = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// Keys and section names: '\' stands for '/', "%XX" and "%UXXXX" for the
// character with that hexadecimal code; every other byte is Latin-1.
QString unescapedKey(const QByteArray& bytes, int from, int to)
{
    const char* const data = bytes.constData();
    QString key;
    key.reserve(to - from);
    int i = from;
    while (i < to) {
        const char c = data[i];
        if (c == '\\') {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c == '%' && i + 1 < to) {
            const int digitsAt = data[i + 1] == 'U' ? i + 2 : i + 1;
            const int digits = data[i + 1] == 'U' ? 4 : 2;
            if (digitsAt + digits <= to) {
                uint code = 0;
                bool ok = true;
                for (int d = digitsAt; d < digitsAt + digits && ok; ++d) {
                    const int value = hexValue(data[d]);
                    ok = value >= 0;
                    code = code * 16 + uint(value);
                }
                if (ok) {
                    key += QChar(ushort(code));
                    i = digitsAt + digits;
                    continue;
                }
            }
        }
        key += QLatin1Char(c);
        ++i;
    }
    return key;
}

// A value: escapes ("\n", "\x20ac", "\101", ...), double quotes that keep
// blanks, commas and semicolons, and commas outside quotes that make a list.
// Blanks after the last escape or quote of an unquoted element are dropped,
// as Qt drops them. Raw bytes are Latin-1, or UTF-8 in a file with a BOM.
// Every index is checked against `to`, which lies within the bytes.
class ValueCursor
{
public:
    ValueCursor(const QByteArray& bytes, int from, int to, bool utf8)
        : m_data(bytes.constData()), m_i(from), m_to(to), m_utf8(utf8)
    {
    }

    // Whether the value is a list (then in list(), else in text()).
    bool read()
    {
        skipBlanks();
        while (!atEnd()) {
            const char c = m_data[m_i];
            if (c == '\\') {
                if (!escape())
                    break;
            } else if (c == '"') {
                quote();
            } else if (c == ',' && !m_inQuotes) {
                comma();
            } else {
                plainRun();
            }
        }
        if (m_chopAtEnd && !m_quoted)
            chopTrailingBlanks();
        if (m_isList)
            m_list.append(m_text);
        return m_isList;
    }

    const QString& text() const { return m_text; }
    const QStringList& list() const { return m_list; }

private:
    static bool isHexChar(char c) { return hexValue(c) >= 0; }
    static bool isOctChar(char c) { return c >= '0' && c <= '7'; }

    bool atEnd() const { return m_i >= m_to; }

    void skipBlanks()
    {
        while (!atEnd() && (m_data[m_i] == ' ' || m_data[m_i] == '\t'))
            ++m_i;
        m_chopLimit = m_text.size();
    }

    void chopTrailingBlanks()
    {
        int n = m_text.size();
        while (n > m_chopLimit && (m_text.at(n - 1) == QLatin1Char(' ') || m_text.at(n - 1) == QLatin1Char('\t')))
            --n;
        m_text.truncate(n);
    }

    // False when the line ends inside the escape: the value ends there, and
    // its trailing blanks are kept.
    bool escape()
    {
        ++m_i;
        if (atEnd()) {
            m_chopAtEnd = false;
            return false;
        }
        const char e = m_data[m_i++];
        if (simpleEscape(e)) {
            m_chopLimit = m_text.size();
            return true;
        }
        if (e == 'x') {
            if (atEnd()) {
                m_chopAtEnd = false;
                return false;
            }
            if (isHexChar(m_data[m_i]))
                return numericEscape(0, 4, isHexChar);
        } else if (isOctChar(e)) {
            return numericEscape(uint(e - '0'), 3, isOctChar);
        } else if ((e == '\n' || e == '\r') && !atEnd()) {
            const char next = m_data[m_i];
            if ((next == '\n' || next == '\r') && next != e)
                ++m_i;
        }
        // Any other escaped character is dropped.
        m_chopLimit = m_text.size();
        return true;
    }

    bool simpleEscape(char e)
    {
        static const char simple[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                         {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
        for (const auto& code : simple) {
            if (e == code[0]) {
                m_text += QLatin1Char(code[1]);
                return true;
            }
        }
        return false;
    }

    // "\x" and octal escapes take every digit that follows; the character is
    // the value's low 16 bits.
    bool numericEscape(uint value, int shift, bool (*isDigit)(char))
    {
        while (!atEnd() && isDigit(m_data[m_i]))
            value = ((value << shift) + uint(hexValue(m_data[m_i++]))) & 0xFFFF;
        m_text += QChar(ushort(value));
        m_chopLimit = m_text.size();
        if (atEnd())
            m_chopAtEnd = false;
        return m_chopAtEnd;
    }

    void quote()
    {
        ++m_i;
        m_quoted = true;
        m_inQuotes = !m_inQuotes;
        if (!m_inQuotes)
            skipBlanks();
    }

    void comma()
    {
        if (!m_quoted)
            chopTrailingBlanks();
        m_isList = true;
        m_list.append(m_text);
        m_text.clear();
        m_quoted = false;
        ++m_i;
        skipBlanks();
    }

    void plainRun()
    {
        int j = m_i + 1;
        while (j < m_to && m_data[j] != '\\' && m_data[j] != '"' && m_data[j] != ',')
            ++j;
        m_text += m_utf8 ? QString::fromUtf8(m_data + m_i, j - m_i) : QString::fromLatin1(m_data + m_i, j - m_i);
        m_i = j;
    }

    const char* const m_data;
    int m_i;
    const int m_to;
    const bool m_utf8;
    QString m_text;
    QStringList m_list;
    bool m_isList = false;
    bool m_inQuotes = false;
    bool m_quoted = false;
    bool m_chopAtEnd = true;
    int m_chopLimit = 0;
};

// The forms Qt fills with QDataStream or geometry: the application never
// writes them, and reading them is what this reader exists to avoid.
bool isSerialised(const QString& text)
{
    static const char* const forms[] = {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("};
    for (const char* form : forms) {
        if (text.startsWith(QLatin1String(form)))
            return true;
    }
    return false;
}

enum class Parsed { Value, Serialised };

Parsed valueOf(const QString& text, QVariant& value)
{
    if (text.startsWith(QLatin1Char('@'))) {
        if (text.endsWith(QLatin1Char(')'))) {
            if (text.startsWith(QLatin1String("@ByteArray("))) {
                value = text.mid(11, text.size() - 12).toLatin1();
                return Parsed::Value;
            }
            if (text.startsWith(QLatin1String("@String("))) {
                value = text.mid(8, text.size() - 9);
                return Parsed::Value;
            }
            if (text == QLatin1String("@Invalid()")) {
                value = QVariant();
                return Parsed::Value;
            }
            if (isSerialised(text))
                return Parsed::Serialised;
        }
        if (text.startsWith(QLatin1String("@@"))) {
            value = text.mid(1);
            return Parsed::Value;
        }
    }
    value = text;
    return Parsed::Value;
}

// A list stays a string list unless an element is a typed value ("@..."),
// which makes it a list of values; "@@" escapes a leading '@'.
Parsed listOf(const QStringList& texts, QVariant& value)
{
    QStringList strings = texts;
    for (QString& text : strings) {
        if (!text.startsWith(QLatin1Char('@')))
            continue;
        if (text.startsWith(QLatin1String("@@"))) {
            text.remove(0, 1);
            continue;
        }
        QVariantList values;
        values.reserve(texts.size());
        for (const QString& element : texts) {
            QVariant elementValue;
            if (valueOf(element, elementValue) == Parsed::Serialised)
                return Parsed::Serialised;
            values.append(elementValue);
        }
        value = values;
        return Parsed::Value;
    }
    value = strings;
    return Parsed::Value;
}

// QSettings looks keys up in their normalised form ("a/b": no empty part, no
// slash at either end); a key of any other form can never be read and would
// not survive being written, so it is left out.
bool isNormalisedKey(const QString& key)
{
    if (key.isEmpty() || key.startsWith(QLatin1Char('/')) || key.endsWith(QLatin1Char('/')))
        return false;
    return !key.contains(QLatin1String("//"));
}

// The prefix a "[name]" line gives the keys after it: "name/", empty for
// [General]; "[%General]" is a section really named "General".
QString sectionPrefix(const QByteArray& data, const Line& line)
{
    const int close = data.indexOf(']', line.start);
    const int end = close >= 0 && close < line.start + line.length ? close : line.start + line.length;
    const QByteArray name = data.mid(line.start + 1, end - line.start - 1).trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.constData() + 1, name.size() - 1) + QLatin1Char('/');
    return unescapedKey(name, 0, name.size()) + QLatin1Char('/');
}

// The key of a "key = value" line, without the blanks before the '='.
QString keyOf(const QByteArray& data, const Line& line)
{
    int keyEnd = line.equals;
    while (keyEnd > line.start && (data[keyEnd - 1] == ' ' || data[keyEnd - 1] == '\t'))
        --keyEnd;
    return unescapedKey(data, line.start, keyEnd);
}

} // namespace

namespace IniDialect {

void parse(const QByteArray& data, const std::function<void(const QString& key, const QVariant& value)>& onValue,
           const std::function<void(const QString& key)>& onSerialised)
{
    int pos = 0;
    const bool utf8 = data.startsWith("\xEF\xBB\xBF");
    if (utf8)
        pos = 3;
    QString section; // with its trailing '/', empty for [General]
    Line line;
    while (nextLine(data, pos, line)) {
        if (data[line.start] == '[') {
            section = sectionPrefix(data, line);
            continue;
        }
        if (line.equals < 0)
            continue;
        const QString key = section + keyOf(data, line);
        if (!isNormalisedKey(key))
            continue;
        ValueCursor cursor(data, line.equals + 1, line.start + line.length, utf8);
        const bool isList = cursor.read();
        QVariant value;
        if ((isList ? listOf(cursor.list(), value) : valueOf(cursor.text(), value)) == Parsed::Serialised) {
            onSerialised(key);
            continue;
        }
        onValue(key, value);
    }
}

} // namespace IniDialect
