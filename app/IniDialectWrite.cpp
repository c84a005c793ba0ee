/*
 * Turns a settings map into INI text that the reader in IniDialectRead.cpp takes back. serialise
 * makes a key=value line of each entry, gathers the lines by section and joins the sections under
 * their headers. A value passes through textOf, which marks types with an @ form, and then
 * appendEscapedText, which escapes and quotes it. An entry whose type has no text form goes to
 * onUnwritable instead of the output.
 */
#include "app/IniDialect.h"

#include <QMap>
#include <QStringList>

namespace {

const char kKeyHexDigits[] = "0123456789ABCDEF";
constexpr ushort kNul = 0;

bool isHexDigit(ushort c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The reader turns a backslash in a key back into a slash, so "b/c" becomes b\c. U+00E4 becomes
// %E4 and U+20AC becomes %U20AC; U is no hex digit, so the two forms cannot be confused.
void appendEscapedKey(const QString& key, QByteArray& out)
{
    for (const QChar qc : key) {
        const ushort c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                   c == '.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += kKeyHexDigits[c / 16];
            out += kKeyHexDigits[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kKeyHexDigits[(c >> shift) & 0xF];
        }
    }
}

// Everything outside printable ASCII is escaped, so the file is ASCII and
// reads the same whatever the reader takes raw bytes for. A hex escape takes
// every hex digit after it, so a digit right after one is escaped too.
void appendEscapedText(const QString& text, QByteArray& out)
{
    // The buffer already holds the key and any earlier list elements, so the opening quote has to
    // go in here.
    const int startPos = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar qc : text) {
        const ushort c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(c)) {
            // The flag stays set, because this escape too would swallow a digit after it: U+20AC
            // followed by "a1" becomes \x20ac\x61\x31.
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        case kNul:
            // The reader takes this as an octal escape with more digits to come, so a "1" after it
            // has to become \x31.
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || c >= 0x7F) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeNextIfDigit = true;
            } else {
                out += char(c);
            }
        }
    }
    // The reader drops unquoted blanks at either end. Tabs are already \t here, and the size test
    // keeps at() off an empty text.
    if (needsQuotes || (startPos < out.size() && (out.at(startPos) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(startPos, '"');
        out += '"';
    }
}

// The text form of one value, as the reader takes it back; false for types
// that only a serialised form could hold.
bool textOf(const QVariant& value, QString& text)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        text = QStringLiteral("@Invalid()");
        return true;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // Latin-1 gives each byte the character of the same number, so byte 0xFF is written as
        // \xff and comes back as one byte.
        text = QLatin1String("@ByteArray(") + QString::fromLatin1(bytes.constData(), bytes.size()) + QLatin1Char(')');
        return true;
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
        // Numbers and booleans come back as strings, 5 as "5". Doubling a leading @ keeps the
        // string "@Invalid()" from being read as the marker.
        text = value.toString();
        if (text.contains(QChar(kNul)))
            text = QLatin1String("@String(") + text + QLatin1Char(')');
        else if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return true;
    default:
        return false;
    }
}

bool appendValue(const QVariant& value, QByteArray& out)
{
    const int type = value.userType();
    const bool isList = type == QMetaType::QStringList || type == QMetaType::QVariantList;
    // A list of one is written as its bare element, so it reads back as a single value, not a
    // list.
    if (!isList || value.toList().size() == 1) {
        QString text;
        if (!textOf(isList ? value.toList().first() : value, text))
            return false;
        appendEscapedText(text, out);
        return true;
    }
    const QVariantList elements = value.toList();
    if (elements.isEmpty()) {
        // An empty list reads back as an invalid value, whose list is empty.
        out += "@Invalid()";
        return true;
    }
    for (int e = 0; e < elements.size(); ++e) {
        QString text;
        // A nested list has no text form and fails the whole value. The elements before it are
        // then already in the buffer, which the caller must discard.
        if (!textOf(elements.at(e), text))
            return false;
        if (e > 0)
            out += ", ";
        appendEscapedText(text, out);
    }
    return true;
}

} // namespace

namespace IniDialect {

QByteArray serialise(const QSettings::SettingsMap& map,
                     const std::function<void(const QString& key, const QVariant& value)>& onUnwritable)
{
    QMap<QString, QByteArray> sections;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        QByteArray line;
        appendEscapedKey(slash < 0 ? it.key() : it.key().mid(slash + 1), line);
        line += '=';
        if (!appendValue(it.value(), line)) {
            onUnwritable(it.key(), it.value());
            continue;
        }
        line += '\n';
        // The section comes into being here, after the value succeeded, so one with nothing but
        // unwritable values gets no header.
        sections[section] += line;
    }
    QByteArray out;
    // The map sorts by name and the empty name comes first, so [General] leads when it is present.
    for (auto it = sections.constBegin(); it != sections.constEnd(); ++it) {
        if (!out.isEmpty())
            out += '\n';
        if (it.key().isEmpty()) {
            out += "[General]\n";
        } else {
            out += '[';
            // A section really named "General" must not be taken for the keys without one.
            if (it.key().compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                out += '%';
            appendEscapedKey(it.key(), out);
            out += "]\n";
        }
        out += it.value();
    }
    return out;
}

} // namespace IniDialect
