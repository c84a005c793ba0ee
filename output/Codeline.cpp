#include "output/Codeline.h"

namespace {

// The OCR writes this for a character it could not read.
constexpr char kUnreadable = '_';

// Table of the recursive modulo 10 procedure.
constexpr int kMod10Table[10] = {0, 9, 4, 6, 8, 2, 7, 1, 3, 5};

// Total check of layout 5: the number of digits on the line, and the weights
// of the third to the last of them, used cyclically.
constexpr int kTotalCheckDigits = 35;
constexpr int kTotalCheckWeights[6] = {4, 3, 2, 7, 6, 5};

const char* const kTypeNames[kCodelineTypeLast + 1] = {
    "Unbekannt", "9_27",           "9_27_Plus", "9_16",         "9_16_Plus", "5_15",
    "5_15_Plus", "Rot_9_27",       "Rot_9_0",   "Euro",         "Euro_Plus", "Euro_Gutschrift_Plus",
    "Euro_9_16", "Euro_9_16_Plus", "Euro_Post", "Euro_Neutral", "Euro_Bank",
};

// Prefixes of the layouts without amount and a 27-digit reference; the first
// that matches decides.
struct PrefixType
{
    const char* prefix;
    CodelineType type;
};
constexpr PrefixType kPlus27Prefixes[] = {
    {"042", Codeline9_27Plus}, {"319", CodelineEuroPlus},    {"335", CodelineEuroGutschriftPlus},
    {"415", CodelineEuroPost}, {"420", CodelineEuroNeutral}, {"431", CodelineEuroBank},
};

bool isCodelineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Characters a..b (inclusive) of `line` with every blank dropped; whatever
// lies outside the line is simply missing.
QByteArray field(const QByteArray& line, int a, int b)
{
    QByteArray out = line.mid(a, b - a + 1);
    out.replace(' ', QByteArray());
    return out;
}

// Francs without leading zeros, ".", centimes: '00000000' and '50' give '.50'.
QByteArray amountOf(const QByteArray& line, int francsFrom, int francsTo)
{
    QByteArray francs = field(line, francsFrom, francsTo);
    int zeros = 0;
    while (zeros < francs.size() && francs.at(zeros) == '0')
        ++zeros;
    return francs.mid(zeros) + '.' + field(line, francsTo + 1, francsTo + 2);
}

// X[k] is a digit and the recursive modulo 10 over X[a..b] yields it.
bool mod10At(const QByteArray& x, int k, int a, int b)
{
    if (k < 0 || k >= x.size() || !isDigit(x.at(k)))
        return false;
    return mod10Recursive(x, a, b + 1, x.at(k) - '0');
}

bool totalCheckOk(const QByteArray& line)
{
    QByteArray digits;
    for (char c : line) {
        if (isDigit(c))
            digits.append(c);
    }
    if (digits.size() != kTotalCheckDigits)
        return false;
    int sum = 0;
    for (int i = 2; i < digits.size(); ++i)
        sum += (digits.at(i) - '0') * kTotalCheckWeights[(i - 2) % 6];
    const int rest = sum % 11;
    const int expected = rest == 0 ? 0 : 11 - rest;
    return (digits.at(0) - '0') * 10 + (digits.at(1) - '0') == expected;
}

// Where a layout keeps its fields in the normalised line: inclusive index
// ranges; a field whose range starts below 0 is empty for that layout.
struct Range
{
    int from;
    int to;
};
constexpr Range kEmpty = {-1, -1};

struct FieldLayout
{
    // The characters the layout allows, position by position: "d" stands for
    // a decimal digit, every other character for itself.
    const char* characters;
    Range reference;
    Range francs; // the two centime digits follow
    Range participant;
    Range docTypeCode;
    Range docCheckDigit;
    Range totalCheck;
};

constexpr FieldLayout kAmount27 = {
    "ddddddddddddd>ddddddddddddddddddddddddddd+ ddddddddd>", {14, 40}, {2, 9}, {42, 51}, {0, 1}, {12, 12}, kEmpty};
constexpr FieldLayout kAmount16 = {
    "ddddddddddddd>dddddddddddddddd+ ddddddddd>", {14, 29}, {2, 9}, {31, 40}, {0, 1}, {12, 12}, kEmpty};
constexpr FieldLayout kPlus27 = {
    "ddd>ddddddddddddddddddddddddddd+ ddddddddd>", {4, 30}, kEmpty, {32, 41}, {0, 1}, {2, 2}, kEmpty};
constexpr FieldLayout kPlus16 = {"ddd>dddddddddddddddd+ ddddddddd>", {4, 19}, kEmpty, {21, 30}, {0, 1}, {2, 2}, kEmpty};
constexpr FieldLayout k5_15 = {
    "<ddddddddddddddd> ddddddddddddddd+ ddddd>", {17, 32}, {7, 13}, {34, 39}, {5, 6}, kEmpty, {1, 2}};
constexpr FieldLayout k5_15Plus = {"ddddddddddddddd+ ddddd>", {0, 14}, kEmpty, {16, 21}, kEmpty, kEmpty, kEmpty};
constexpr FieldLayout kRot9_27 = {
    "ddddddddddddddddddddddddddd+ ddddddddd>", {0, 26}, kEmpty, {28, 37}, kEmpty, kEmpty, kEmpty};
constexpr FieldLayout kRot9_0 = {"ddddddddd>", kEmpty, kEmpty, {0, 8}, kEmpty, kEmpty, kEmpty};

const FieldLayout* fieldLayout(int type)
{
    switch (type) {
    case Codeline9_27:
    case CodelineEuro:
        return &kAmount27;
    case Codeline9_16:
    case CodelineEuro9_16:
        return &kAmount16;
    case Codeline9_27Plus:
    case CodelineEuroPlus:
    case CodelineEuroGutschriftPlus:
    case CodelineEuroPost:
    case CodelineEuroNeutral:
    case CodelineEuroBank:
        return &kPlus27;
    case Codeline9_16Plus:
    case CodelineEuro9_16Plus:
        return &kPlus16;
    case Codeline5_15:
        return &k5_15;
    case Codeline5_15Plus:
        return &k5_15Plus;
    case CodelineRot9_27:
        return &kRot9_27;
    case CodelineRot9_0:
        return &kRot9_0;
    default:
        return nullptr;
    }
}

// Classification looks at separators and length only, so an OCR mark ("?",
// "_") or a stray letter in a field would otherwise pass wherever no check
// digit covers it (the whole of layout 8, the reference of layout 6).
bool matchesLayout(const QByteArray& line, const FieldLayout& layout)
{
    const char* allowed = layout.characters;
    if (line.size() != int(qstrlen(allowed)))
        return false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (allowed[i] == 'd' ? !isDigit(c) : c != allowed[i])
            return false;
    }
    return true;
}

QByteArray field(const QByteArray& line, Range range)
{
    return range.from < 0 ? QByteArray() : field(line, range.from, range.to);
}

void fillFields(CodelineRecord& r)
{
    const FieldLayout* layout = fieldLayout(r.type);
    if (!layout)
        return;
    const QByteArray& l = r.line;
    r.reference = field(l, layout->reference);
    r.amount = layout->francs.from < 0 ? QByteArray() : amountOf(l, layout->francs.from, layout->francs.to);
    r.participant = field(l, layout->participant);
    r.docTypeCode = field(l, layout->docTypeCode);
    r.docCheckDigit = field(l, layout->docCheckDigit);
    r.totalCheck = field(l, layout->totalCheck);
}

} // namespace

const char* codelineTypeName(int type)
{
    if (type < 0 || type > kCodelineTypeLast)
        return kTypeNames[CodelineUnknown];
    return kTypeNames[type];
}

QByteArray normalizeCodeline(const QByteArray& text)
{
    QByteArray l;
    l.reserve(text.size() + 3);
    for (char c : text) {
        if (!isCodelineSpace(c))
            l.append(c);
    }
    if (l.isEmpty())
        return l;
    const int p = l.lastIndexOf('+');
    if (p < 0)
        return l;
    const int after = l.size() - p;
    if (!l.endsWith('>') && (after == 10 || after == 6))
        l.append('>');
    l.insert(p + 1, ' ');
    if (l.contains('<') && l.indexOf('>') == 16)
        l.insert(17, ' ');
    return l;
}

CodelineType classifyCodeline(const QByteArray& line)
{
    const int n = line.size();
    if (n == 0)
        return CodelineUnknown;
    const int p = line.lastIndexOf('+');
    const int g = line.lastIndexOf('>');
    const int f = line.indexOf('>');

    if (g - p == 11) {
        if (p - f == 28) {
            if (f == 13) {
                if (n != 53)
                    return CodelineUnknown;
                return line.startsWith("21") ? CodelineEuro : Codeline9_27;
            }
            if (f == 3) {
                for (const PrefixType& pt : kPlus27Prefixes) {
                    if (line.startsWith(pt.prefix))
                        return n == 43 ? pt.type : CodelineUnknown;
                }
            }
            return CodelineUnknown;
        }
        if (p - f == 17) {
            if (f == 13 && n == 42)
                return line.startsWith("21") ? CodelineEuro9_16 : Codeline9_16;
            if (f == 3 && n == 32) {
                if (line.startsWith("042"))
                    return Codeline9_16Plus;
                if (line.startsWith("319"))
                    return CodelineEuro9_16Plus;
            }
            return CodelineUnknown;
        }
        return (f == g && p == 27 && n == 39) ? CodelineRot9_27 : CodelineUnknown;
    }
    if (g - p == 7) {
        if (p - f == 17 && f == 16 && line.startsWith('<'))
            return n == 41 ? Codeline5_15 : CodelineUnknown;
        return (p == 15 && n == 23) ? Codeline5_15Plus : CodelineUnknown;
    }
    return (p == -1 && n == 10) ? CodelineRot9_0 : CodelineUnknown;
}

bool mod10Recursive(const QByteArray& digits, int from, int to, int expected)
{
    if (digits.isEmpty() || digits.contains(kUnreadable))
        return false;
    if (from < 0 || to > digits.size())
        return false;
    int carry = 0;
    for (int i = from; i < to; ++i) {
        const char c = digits.at(i);
        if (!isDigit(c))
            return false;
        carry = kMod10Table[(carry + (c - '0')) % 10];
    }
    return (10 - carry) % 10 == expected;
}

bool checkCodeline(const CodelineRecord& r)
{
    if (r.type <= CodelineUnknown || r.type > kCodelineTypeLast || r.line.contains(kUnreadable))
        return false;
    const FieldLayout* layout = fieldLayout(r.type);
    if (!layout || !matchesLayout(r.line, *layout))
        return false;
    const QByteArray& l = r.line;
    const QByteArray& ref = r.reference;
    const QByteArray& part = r.participant;
    switch (r.type) {
    case Codeline9_27:
    case CodelineEuro:
        return mod10At(l, 12, 0, 11) && mod10At(ref, 26, 0, 25) && mod10At(part, 8, 0, 7);
    case Codeline9_16:
    case CodelineEuro9_16:
        return mod10At(l, 12, 0, 11) && mod10At(ref, 15, 0, 14) && mod10At(part, 8, 0, 7);
    case Codeline9_16Plus:
    case CodelineEuro9_16Plus:
        return mod10At(l, 2, 0, 1) && mod10At(ref, 15, 0, 14) && mod10At(part, 8, 0, 7);
    case Codeline9_27Plus:
    case CodelineEuroPlus:
    case CodelineEuroGutschriftPlus:
    case CodelineEuroPost:
    case CodelineEuroNeutral:
    case CodelineEuroBank:
        return mod10At(l, 2, 0, 1) && mod10At(ref, 26, 0, 25) && mod10At(part, 8, 0, 7);
    case Codeline5_15:
        return mod10At(part, 4, 0, 3) && totalCheckOk(l);
    case Codeline5_15Plus:
        return mod10At(part, 4, 0, 3);
    case CodelineRot9_27:
        return mod10At(ref, 26, 0, 25) && mod10At(part, 7, 2, 6) && mod10At(part, 8, 0, 7);
    case CodelineRot9_0:
        return true; // no check digit: the layout's characters are all it has
    default:
        return false;
    }
}

int parseCodeline(CodelineRecord& record, const QByteArray& text)
{
    record.line = normalizeCodeline(text);
    record.type = classifyCodeline(record.line);
    if (record.type == CodelineUnknown)
        return 1;
    fillFields(record);
    return checkCodeline(record) ? 0 : 2;
}

bool hasClearingNumber(int type)
{
    return type == CodelineRot9_27 || type == CodelineEuroBank;
}

QByteArray formatParticipant(const CodelineRecord& record, bool stripZeros)
{
    const QByteArray& p = record.participant;
    if (record.type == Codeline5_15 || record.type == Codeline5_15Plus)
        return p;
    if (hasClearingNumber(record.type))
        return QByteArray();
    QByteArray middle = p.mid(2, 6);
    if (stripZeros) {
        // Same as reading the six digits as a number and writing it back, but
        // keeps a misread (non-digit) field as it is instead of inventing a 0.
        int zeros = 0;
        while (zeros < middle.size() - 1 && middle.at(zeros) == '0')
            ++zeros;
        middle.remove(0, zeros);
    }
    QByteArray out = p.left(2) + '-' + middle;
    if (p.size() > 8)
        out += '-' + p.mid(8);
    return out;
}
