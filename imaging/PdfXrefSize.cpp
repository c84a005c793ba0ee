/*
 * Scans the raw bytes of a PDF for the numbers that decide how big a cross-reference table gets,
 * and works out how big a table a file of a given length may have. Four independent scans let
 * forEach find a keyword and then read the numbers beside it: backwards from "obj", forwards
 * through Tokens after the other three. Each returns the largest size it saw, or 0 if it found
 * none, and largestPdfTableSize takes the maximum. No state is kept between calls, and comparing
 * the size with the bound is left to the caller.
 */
#include "imaging/PdfXrefSize.h"

#include <algorithm>

namespace {

constexpr qint64 kBaseEntries = 4096;
constexpr qint64 kBytesPerEntry = 2;
constexpr qint64 kMaxEntries = 1000000;
// Numbers are read up to here; anything larger counts as this.
constexpr qint64 kSaturated = qint64{1} << 40;

bool isPdfSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the tokens after a keyword the way the reader's lexer does: space and
// comments between them, an optional sign before a number.
class Tokens
{
public:
    Tokens(const QByteArray& data, int at) : m_data(data), m_at(at) {}

    void skipSpace()
    {
        while (m_at < m_data.size()) {
            const char c = m_data.at(m_at);
            if (isPdfSpace(c)) {
                ++m_at;
            } else if (c == '%') {
                // Stops on the line end itself, which the next round of the outer loop takes as
                // space.
                while (m_at < m_data.size() && m_data.at(m_at) != '\n' && m_data.at(m_at) != '\r')
                    ++m_at;
            } else {
                break;
            }
        }
    }

    // On failure only the leading space and comments are consumed and the value stays untouched. A
    // negative number such as "-7" is consumed whole but yields 0.
    bool integer(qint64* value)
    {
        skipSpace();
        int at = m_at;
        if (at < m_data.size() && (m_data.at(at) == '+' || m_data.at(at) == '-'))
            ++at;
        if (at >= m_data.size() || !isDigit(m_data.at(at)))
            return false;
        const bool negative = m_data.at(m_at) == '-';
        qint64 number = 0;
        while (at < m_data.size() && isDigit(m_data.at(at))) {
            // Clamping at every digit keeps the multiplication within qint64 however long the run
            // of digits is, and leaves room for callers to add two such numbers.
            number = std::min(kSaturated, number * 10 + (m_data.at(at) - '0'));
            ++at;
        }
        m_at = at;
        *value = negative ? 0 : number;
        return true;
    }

    bool character(char c)
    {
        skipSpace();
        if (m_at < m_data.size() && m_data.at(m_at) == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // A keyword such as "f" or "n": a run of lower-case letters.
    bool keyword()
    {
        skipSpace();
        const int start = m_at;
        while (m_at < m_data.size() && m_data.at(m_at) >= 'a' && m_data.at(m_at) <= 'z')
            ++m_at;
        return m_at > start;
    }

private:
    const QByteArray& m_data;
    int m_at;
};

// Reports the start and end offset of every occurrence, also inside longer words, so each callback
// has to reject the matches it does not want.
template <typename Found> void forEach(const QByteArray& pdf, const char* word, Found found)
{
    const int length = int(qstrlen(word));
    for (int at = pdf.indexOf(word); at >= 0; at = pdf.indexOf(word, at + 1))
        found(at, at + length);
}

// "N G obj": the object number, where a number, space, a number, space and
// "obj" come in that order.
qint64 largestObjectNumber(const QByteArray& pdf)
{
    qint64 largest = 0;
    forEach(pdf, "obj", [&](int at, int) {
        // Walks backwards: in "12 0 obj" it passes the space, the 0, the space and the 12.
        // "endobj" drops out at the first check, as no digit stands before its "obj".
        int i = at;
        while (i > 0 && isPdfSpace(pdf.at(i - 1)))
            --i;
        const int genEnd = i;
        while (i > 0 && isDigit(pdf.at(i - 1)))
            --i;
        if (i == genEnd || i == 0 || !isPdfSpace(pdf.at(i - 1)))
            return;
        while (i > 0 && isPdfSpace(pdf.at(i - 1)))
            --i;
        const int numberEnd = i;
        while (i > 0 && isDigit(pdf.at(i - 1)))
            --i;
        if (i == numberEnd)
            return;
        qint64 number = 0;
        for (int d = i; d < numberEnd; ++d)
            number = std::min(kSaturated, number * 10 + (pdf.at(d) - '0'));
        // Objects are numbered from 0, so object 12 needs a table of 13 entries.
        largest = std::max(largest, number + 1);
    });
    return largest;
}

qint64 largestSize(const QByteArray& pdf)
{
    qint64 largest = 0;
    forEach(pdf, "/Size", [&](int, int end) {
        Tokens tokens(pdf, end);
        qint64 size = 0;
        if (tokens.integer(&size))
            largest = std::max(largest, size);
    });
    return largest;
}

// Each section of a table: its first object and count, then that many
// entries of an offset, a generation and "f" or "n".
qint64 largestTableSection(const QByteArray& pdf)
{
    qint64 largest = 0;
    forEach(pdf, "xref", [&](int at, int end) {
        // The number after "startxref" is a byte offset; taken for a first object it would inflate
        // the result.
        if (at >= 5 && pdf.mid(at - 5, 5) == "start")
            return;
        Tokens tokens(pdf, end);
        qint64 first = 0;
        qint64 count = 0;
        while (tokens.integer(&first) && tokens.integer(&count)) {
            // Recorded before the entries are read, so a section that claims far more entries than
            // it holds still counts in full.
            largest = std::max(largest, first + count);
            qint64 field = 0;
            // A huge count cannot keep this running past the data: each entry must consume two
            // numbers and a word, and the first that does not ends this table's scan.
            for (qint64 i = 0; i < count; ++i) {
                if (!tokens.integer(&field) || !tokens.integer(&field) || !tokens.keyword())
                    return;
            }
        }
    });
    return largest;
}

qint64 largestIndexPair(const QByteArray& pdf)
{
    qint64 largest = 0;
    forEach(pdf, "/Index", [&](int, int end) {
        Tokens tokens(pdf, end);
        if (!tokens.character('['))
            return;
        qint64 first = 0;
        qint64 count = 0;
        // "[0 5 20 3]" gives 5 and then 23. The "]" ends the pairs, and a number left without a
        // partner is ignored.
        while (tokens.integer(&first) && tokens.integer(&count))
            largest = std::max(largest, first + count);
    });
    return largest;
}

} // namespace

qint64 largestPdfTableSize(const QByteArray& pdf)
{
    return std::max({largestObjectNumber(pdf), largestSize(pdf), largestTableSection(pdf), largestIndexPair(pdf)});
}

qint64 pdfTableSizeBound(qint64 fileBytes)
{
    // A 300-byte file may have 4096 + 150 = 4246 entries; the cap takes over from 1991808 bytes
    // on.
    return std::min(kMaxEntries, kBaseEntries + fileBytes / kBytesPerEntry);
}
