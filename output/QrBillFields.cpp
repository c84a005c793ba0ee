/*
 * Finds the line of a QR text that holds a named field, and cuts such a text into lines. A
 * constant table gives each field one index per format version, and a hash built from it answers
 * the lookups by lower-case name. The index counts lines as qrTextLines() returns them, but is not
 * checked against a text, so a caller must compare it with the number of lines.
 */
#include "output/QrBillFields.h"

#include <QHash>

#include <utility>

namespace {

// Must stay above every real line index; qrBillFieldLine() turns it into -1.
constexpr int kAbsent = 255;

struct QrBillField
{
    const char* name;
    int line0100;
    int line0200;
};

// Line indices of the QR-bill fields in the two versions of the format.
// Version 0100 has an unnamed line 18 between "Ccy" and "DbName".
constexpr QrBillField kFields[] = {
    {"QRType", 0, 0},        {"Version", 1, 1},  {"Coding", 2, 2},         {"IBAN", 3, 3},
    {"CdTyp", kAbsent, 4},   {"CdName", 4, 5},   {"CdAdr1", 5, 6},         {"CdAdr2", 6, 7},
    {"CdPlz", 7, 8},         {"CdOrt", 8, 9},    {"CdLand", 9, 10},        {"UcTyp", kAbsent, 11},
    {"UcName", 10, 12},      {"UcAdr1", 11, 13}, {"UcAdr2", 12, 14},       {"UcPlz", 13, 15},
    {"UcOrt", 14, 16},       {"UcLand", 15, 17}, {"Amt", 16, 18},          {"Ccy", 17, 19},
    {"DbTyp", kAbsent, 20},  {"DbName", 19, 21}, {"DbAdr1", 20, 22},       {"DbAdr2", 21, 23},
    {"DbPlz", 22, 24},       {"DbOrt", 23, 25},  {"DbLand", 24, 26},       {"Tp", 25, 27},
    {"Ref", 26, 28},         {"Ustrd", 27, 29},  {"Trailer", kAbsent, 30}, {"StrdBkgInf", kAbsent, 31},
    {"AltPmt", kAbsent, 32},
};

const QHash<QString, std::pair<int, int>>& fieldsByName()
{
    // Built on the first call and kept; C++ makes this initialisation thread-safe.
    static const QHash<QString, std::pair<int, int>> table = [] {
        QHash<QString, std::pair<int, int>> result;
        for (const QrBillField& field : kFields)
            result.insert(QString::fromLatin1(field.name).toLower(), {field.line0100, field.line0200});
        return result;
    }();
    return table;
}

} // namespace

int qrBillFieldLine(const QString& name, const QString& version)
{
    const auto it = fieldsByName().constFind(name.toLower());
    if (it == fieldsByName().cend())
        return -1;
    // Stays absent for an unknown version. "Ccy" gives 17 or 19 by version, "CdTyp" -1 or 4.
    int line = kAbsent;
    if (version == QLatin1String("0100"))
        line = it->first;
    else if (version == QLatin1String("0200"))
        line = it->second;
    return line == kAbsent ? -1 : line;
}

QStringList qrTextLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Skips the last piece: no line feed follows it, so a carriage return there is not half of a
    // pair.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].endsWith(QLatin1Char('\r')))
            lines[i].chop(1);
    }
    return lines;
}
