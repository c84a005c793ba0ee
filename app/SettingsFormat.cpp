#include "app/SettingsFormat.h"

#include "platform/LogExcerpt.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <QtDebug>

#include <atomic>

namespace {

const char kKeyHexDigits[] = "0123456789ABCDEF";
constexpr ushort kNul = 0;
const char kRefusedTimeFormat[] = "yyyyMMdd-HHmmss";
// Refusals within one second get "-2", "-3", ... after the time.
constexpr int kMaxRefusedNames = 100;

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

// The file behind a device (QSaveFile names the file it replaces), or empty.
QString fileNameOf(const QIODevice& device)
{
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : QString();
}

QString storeName(const QString& fileName)
{
    return fileName.isEmpty() ? QStringLiteral("store") : fileName;
}

// Each kind of refusal is logged once per process: every getter opens the
// store afresh, and one hostile value would otherwise fill the log.
void warnOnce(std::atomic<bool>& said, const QString& fileName, const QString& what)
{
    if (said.exchange(true))
        return;
    qWarning().noquote()
        << QStringLiteral("Settings %1: %2 (further ones are not reported)").arg(storeName(fileName), what);
}

std::atomic<bool> g_saidSerialised{false};
std::atomic<bool> g_saidUnwritable{false};
std::atomic<bool> g_saidStillRefused{false};

thread_local int t_busyDepth = 0;

class BusyOnThisThread
{
public:
    BusyOnThisThread() { ++t_busyDepth; }
    ~BusyOnThisThread() { --t_busyDepth; }
    BusyOnThisThread(const BusyOnThisThread&) = delete;
    BusyOnThisThread& operator=(const BusyOnThisThread&) = delete;
};

// Files that were refused but could not be moved aside: never written over.
QMutex g_refusedMutex;
QSet<QString> g_refusedInPlace;

void setRefusedInPlace(const QString& fileName, bool refused)
{
    const QMutexLocker lock(&g_refusedMutex);
    if (refused)
        g_refusedInPlace.insert(fileName);
    else
        g_refusedInPlace.remove(fileName);
}

bool isRefusedInPlace(const QString& fileName)
{
    const QMutexLocker lock(&g_refusedMutex);
    return g_refusedInPlace.contains(fileName);
}

// Moves a store that is not read out of the way, so that what the user had
// survives the next write, and says where it went. QFile::rename never
// replaces an existing file, so an earlier refused store stays as it is.
void keepAside(const QString& fileName, const QString& why)
{
    const QString stem = fileName + QLatin1String(SettingsFormat::kRefusedSuffix) +
                         QDateTime::currentDateTime().toString(QLatin1String(kRefusedTimeFormat));
    QFile file(fileName);
    for (int n = 1; n <= kMaxRefusedNames; ++n) {
        const QString aside = n == 1 ? stem : QStringLiteral("%1-%2").arg(stem).arg(n);
        if (QFileInfo::exists(aside))
            continue;
        if (file.rename(aside)) {
            setRefusedInPlace(fileName, false);
            qWarning().noquote() << QStringLiteral("Settings %1: %2; kept as %3, every setting has its default and "
                                                   "changes go to a new file")
                                        .arg(fileName, why, aside);
            return;
        }
        if (QFileInfo::exists(aside))
            continue; // taken meanwhile
        break;
    }
    setRefusedInPlace(fileName, true);
    qWarning().noquote() << QStringLiteral("Settings %1: %2; cannot be kept aside (%3), so every setting has its "
                                           "default and nothing is written over it")
                                .arg(fileName, why, file.errorString());
}

// ---- Reading ---------------------------------------------------------------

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

void chopTrailingBlanks(QString& text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// A value: escapes ("\n", "\x20ac", "\101", ...), double quotes that keep
// blanks, commas and semicolons, and commas outside quotes that make a list.
// Blanks after the last escape or quote of an unquoted element are dropped,
// as Qt drops them. Raw bytes are Latin-1, or UTF-8 in a file with a BOM.
// Returns whether the value is a list (then in `list`, else in `text`).
bool unescapedValue(const QByteArray& bytes, int from, int to, bool utf8, QString& text, QStringList& list)
{
    // Every index below is checked against `to`, which lies within the bytes.
    const char* const data = bytes.constData();
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    bool chopAtEnd = true;
    int i = from;
    int chopLimit = 0;
    const auto skipBlanks = [&] {
        while (i < to && (data[i] == ' ' || data[i] == '\t'))
            ++i;
        chopLimit = text.size();
    };
    // "\x" and octal escapes take every digit that follows; the character is
    // the value's low 16 bits.
    const auto numericEscape = [&](uint value, int shift, bool (*isDigit)(char)) {
        while (i < to && isDigit(data[i]))
            value = ((value << shift) + uint(hexValue(data[i++]))) & 0xFFFF;
        text += QChar(ushort(value));
        chopLimit = text.size();
        if (i >= to)
            chopAtEnd = false;
    };
    const auto isHexChar = [](char c) { return hexValue(c) >= 0; };
    const auto isOctChar = [](char c) { return c >= '0' && c <= '7'; };

    skipBlanks();
    while (i < to) {
        const char c = data[i];
        if (c == '\\') {
            ++i;
            if (i >= to) {
                chopAtEnd = false;
                break;
            }
            const char e = data[i++];
            static const char simple[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                             {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                             {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool done = false;
            for (const auto& code : simple) {
                if (e == code[0]) {
                    text += QLatin1Char(code[1]);
                    done = true;
                    break;
                }
            }
            if (done) {
                chopLimit = text.size();
                continue;
            }
            if (e == 'x') {
                if (i >= to) {
                    chopAtEnd = false;
                    break;
                }
                if (isHexChar(data[i])) {
                    numericEscape(0, 4, isHexChar);
                    if (!chopAtEnd)
                        break;
                    continue;
                }
            } else if (e >= '0' && e <= '7') {
                numericEscape(uint(e - '0'), 3, isOctChar);
                if (!chopAtEnd)
                    break;
                continue;
            } else if ((e == '\n' || e == '\r') && i < to) {
                const char next = data[i];
                if ((next == '\n' || next == '\r') && next != e)
                    ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(text, chopLimit);
            isList = true;
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            int j = i + 1;
            while (j < to && data[j] != '\\' && data[j] != '"' && data[j] != ',')
                ++j;
            text += utf8 ? QString::fromUtf8(data + i, j - i) : QString::fromLatin1(data + i, j - i);
            i = j;
        }
    }
    if (chopAtEnd && !quoted)
        chopTrailingBlanks(text, chopLimit);
    if (isList)
        list.append(text);
    return isList;
}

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

// ---- Writing ---------------------------------------------------------------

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
    const int startPos = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar qc : text) {
        const ushort c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && c < 0x80 && hexValue(char(c)) >= 0) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        case kNul:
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
        if (!textOf(elements.at(e), text))
            return false;
        if (e > 0)
            out += ", ";
        appendEscapedText(text, out);
    }
    return true;
}

// The whole file: sections in key order, [General] (the keys without one)
// first. Values of types the format cannot hold are left out, with a warning
// naming `fileName`.
QByteArray serialised(const QSettings::SettingsMap& map, const QString& fileName)
{
    QMap<QString, QByteArray> sections;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        QByteArray line;
        appendEscapedKey(slash < 0 ? it.key() : it.key().mid(slash + 1), line);
        line += '=';
        if (!appendValue(it.value(), line)) {
            warnOnce(g_saidUnwritable, fileName,
                     QStringLiteral("%1 has a value of type %2, which this format does not store; left out")
                         .arg(it.key(), QString::fromLatin1(it.value().typeName())));
            continue;
        }
        line += '\n';
        sections[section] += line;
    }
    QByteArray out;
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

} // namespace

namespace SettingsFormat {

QSettings::Format format()
{
    // Case-sensitive keys, as the native format on Unix has them.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), &read, &write, Qt::CaseSensitive);
    return registered;
}

std::unique_ptr<QSettings> openStore()
{
    const auto open = [] {
        return std::make_unique<QSettings>(format(), QSettings::UserScope, QCoreApplication::organizationName(),
                                           QCoreApplication::applicationName());
    };
    auto store = open();
    // Qt reads a store it cannot open as empty and writes nothing to it; the
    // user's changes would be lost without a word. Moved aside, the store
    // starts afresh in a new file.
    if (store->status() == QSettings::AccessError) {
        QFile file(store->fileName());
        if (file.exists() && !file.open(QIODevice::ReadOnly)) {
            keepAside(file.fileName(), QStringLiteral("cannot be read (%1)").arg(file.errorString()));
            store = open();
        }
    }
    return store;
}

bool setValue(QSettings& store, const QString& key, const QVariant& value)
{
    // What the next write would make of the store: every key it has, and this one.
    QSettings::SettingsMap map;
    for (const QString& stored : store.allKeys())
        map.insert(stored, store.value(stored));
    map.insert(key, value);
    const qint64 bytes = serialised(map, store.fileName()).size();
    if (bytes > kMaxStoreBytes) {
        qWarning().noquote() << QStringLiteral("Settings %1: %2 not written: with its new value the store would be "
                                               "%3 bytes, more than %4; it keeps what it had")
                                    .arg(store.fileName(), key)
                                    .arg(bytes)
                                    .arg(kMaxStoreBytes);
        return false;
    }
    store.setValue(key, value);
    return true;
}

bool isBusyOnThisThread()
{
    return t_busyDepth > 0;
}

bool read(QIODevice& device, QSettings::SettingsMap& map)
{
    const BusyOnThisThread busy;
    // A file tells its size; only a stream needs a buffer of the bound.
    const bool tooLarge = !device.isSequential() && device.size() - device.pos() > kMaxStoreBytes;
    const QByteArray data = tooLarge                ? QByteArray()
                            : device.isSequential() ? device.read(kMaxStoreBytes + 1)
                                                    : device.readAll();
    const QString fileName = fileNameOf(device);
    if (tooLarge || data.size() > kMaxStoreBytes) {
        const QString why = QStringLiteral("larger than %1 bytes, not read").arg(kMaxStoreBytes);
        if (fileName.isEmpty())
            qWarning().noquote() << QStringLiteral("Settings store: %1").arg(why);
        else
            keepAside(fileName, why);
        return false;
    }
    if (!fileName.isEmpty())
        setRefusedInPlace(fileName, false);
    int pos = 0;
    const bool utf8 = data.startsWith("\xEF\xBB\xBF");
    if (utf8)
        pos = 3;
    QString section; // with its trailing '/', empty for [General]
    Line line;
    while (nextLine(data, pos, line)) {
        if (data[line.start] == '[') {
            const int close = data.indexOf(']', line.start);
            const int end = close >= 0 && close < line.start + line.length ? close : line.start + line.length;
            const QByteArray name = data.mid(line.start + 1, end - line.start - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
                continue;
            }
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.constData() + 1, name.size() - 1);
            else
                section = unescapedKey(name, 0, name.size());
            section += QLatin1Char('/');
            continue;
        }
        if (line.equals < 0)
            continue;
        int keyEnd = line.equals;
        while (keyEnd > line.start && (data[keyEnd - 1] == ' ' || data[keyEnd - 1] == '\t'))
            --keyEnd;
        const QString key = section + unescapedKey(data, line.start, keyEnd);
        if (!isNormalisedKey(key))
            continue;
        QString text;
        QStringList texts;
        const bool isList = unescapedValue(data, line.equals + 1, line.start + line.length, utf8, text, texts);
        QVariant value;
        if ((isList ? listOf(texts, value) : valueOf(text, value)) == Parsed::Serialised) {
            warnOnce(g_saidSerialised, fileName,
                     QStringLiteral("%1 holds a serialised value, which is not read; the setting has its default")
                         .arg(logExcerpt(key)));
            // The last line of a key decides, as it does for any other value.
            map.remove(key);
            continue;
        }
        map.insert(key, value);
    }
    return true;
}

bool write(QIODevice& device, const QSettings::SettingsMap& map)
{
    const BusyOnThisThread busy;
    const QString fileName = fileNameOf(device);
    if (!fileName.isEmpty() && isRefusedInPlace(fileName)) {
        warnOnce(g_saidStillRefused, fileName, QStringLiteral("was refused and is still in place; not written over"));
        return false;
    }
    const QByteArray out = serialised(map, fileName);
    // The reader would refuse the result, and every setting would be lost
    // at the next start.
    if (out.size() > kMaxStoreBytes) {
        qWarning().noquote() << QStringLiteral("Settings %1: would be %2 bytes, more than %3; not written, the file "
                                               "keeps what it had")
                                    .arg(storeName(fileName))
                                    .arg(out.size())
                                    .arg(kMaxStoreBytes);
        return false;
    }
    return device.write(out) == out.size();
}

} // namespace SettingsFormat
