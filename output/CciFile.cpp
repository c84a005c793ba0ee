/*
 * Turns the configuration text into a flat list of entries in file order, then filters that list
 * by section. The path-based reader only opens, size-checks and loads the file, and the in-memory
 * parser does the rest. It walks the bytes line by line, carrying the current section name from
 * each header to the lines below it. A broken header fails the whole parse and leaves the list
 * empty.
 */
#include "output/CciFile.h"

#include <QFile>

namespace {

// The configuration file is a few kilobytes; anything far larger is not one and
// is refused rather than read into memory.
constexpr qint64 kMaxCciFileBytes = qint64{16} * 1024 * 1024;
const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

bool parseLine(const QByteArray& line, int lineNumber, QByteArray& section, QList<CciEntry>& entries)
{
    const QByteArray text = line.trimmed();
    if (text.isEmpty() || text.startsWith('#') || text.startsWith(';'))
        return true;
    if (text.startsWith('[')) {
        const int close = text.lastIndexOf(']');
        if (close < 0)
            return false;
        // Text after the last "]" is dropped and blanks inside the brackets stay: "[ A ] x" gives
        // " A ".
        section = text.mid(1, close - 1);
        entries.append({section, QByteArray(), QByteArray(), lineNumber});
        return true;
    }
    const int eq = text.indexOf('=');
    // 'x := y' is a script assignment, not a key: keep the whole line as the value.
    if (eq == 0 || (eq > 0 && text.at(eq - 1) != ':'))
        entries.append({section, text.left(eq).trimmed(), text.mid(eq + 1).trimmed(), lineNumber});
    else
        entries.append({section, QByteArray(), text, lineNumber});
    return true;
}

} // namespace

bool readCciFile(const QString& path, QList<CciEntry>& entries, QString* error)
{
    entries.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot be read: %1").arg(file.errorString());
        return false;
    }
    if (file.size() > kMaxCciFileBytes) {
        if (error)
            *error = QStringLiteral("is larger than %1 bytes").arg(kMaxCciFileBytes);
        return false;
    }
    return parseCciText(file.readAll(), entries, error);
}

bool parseCciText(const QByteArray& content, QList<CciEntry>& entries, QString* error)
{
    entries.clear();
    QByteArray section;
    // Trimming does not remove the mark, so a header on the first line would otherwise not start
    // with "[".
    int start = content.startsWith(kUtf8ByteOrderMark) ? int(qstrlen(kUtf8ByteOrderMark)) : 0;
    int lineNumber = 0;
    while (start < content.size()) {
        int end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        // Blank and comment lines count too, so the number matches what an editor shows.
        if (!parseLine(content.mid(start, end - start), ++lineNumber, section, entries)) {
            entries.clear();
            if (error)
                *error = QStringLiteral("line %1: the section header has no closing \"]\"").arg(lineNumber);
            return false;
        }
        start = end + 1;
    }
    return true;
}

QList<CciEntry> readCciSection(const QString& path, const QByteArray& section, bool* found)
{
    QList<CciEntry> all;
    // A failed read leaves the list empty, so it looks the same as a missing section.
    readCciFile(path, all);
    return cciSection(all, section, found);
}

QList<CciEntry> cciSection(const QList<CciEntry>& entries, const QByteArray& section, bool* found)
{
    if (found)
        *found = false;
    QList<CciEntry> result;
    // Sections that share a name are merged; names compare case-sensitively.
    for (const CciEntry& entry : entries) {
        if (entry.section != section)
            continue;
        // A key without a value, such as "key=", also lands here and is left out.
        if (entry.value.isEmpty()) {
            if (found)
                *found = true;
        } else {
            result.append(entry);
        }
    }
    return result;
}
