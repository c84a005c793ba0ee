#include "output/Codeline.h"

#include <iterator>

namespace {

// The OCR writes this for a character it could not read.
constexpr char kUnreadable = '_';

// Table of the recursive modulo 10 procedure.
constexpr int kMod10Table[10] = {0, 9, 4, 6, 8, 2, 7, 1, 3, 5};

// Total check of layout 5: the number of digits on the line, and the weights
// of the third to the last of them, used cyclically.
constexpr int kTotalCheckDigits = 35;
constexpr int kTotalCheckWeights[6] = {4, 3, 2, 7, 6, 5};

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

// Where the separators stand, as classification sees them: the length, the
// first ">", the last "+" and the distance from the last "+" to the last ">".
// kAny leaves a position open; kOtherGap takes any gap that no other row names.
constexpr int kAny = -100;
constexpr int kOtherGap = -101;
struct Shape
{
    int length;
    int firstGt;
    int lastPlus;
    int gap;
};

// One recursive modulo 10 check: the digit at `digit` of a field (or of the
// whole line) is what the procedure gives over [from, to].
enum class Part { None, Line, Reference, Participant };
struct Mod10Check
{
    Part part;
    int digit;
    int from;
    int to;
};
constexpr Mod10Check kNoCheck = {Part::None, 0, 0, 0};
constexpr Mod10Check kLineHead12 = {Part::Line, 12, 0, 11};
constexpr Mod10Check kLineHead2 = {Part::Line, 2, 0, 1};
constexpr Mod10Check kReference27 = {Part::Reference, 26, 0, 25};
constexpr Mod10Check kReference16 = {Part::Reference, 15, 0, 14};
constexpr Mod10Check kParticipant9 = {Part::Participant, 8, 0, 7};
constexpr Mod10Check kParticipant5 = {Part::Participant, 4, 0, 3};
constexpr Mod10Check kClearingNumber = {Part::Participant, 7, 2, 6};

constexpr int kPadded = 11;
constexpr int kPadded5 = 10;

// One row per layout. Classification takes the first row whose shape and
// prefix match, so a layout whose prefix narrows a shared shape comes before
// the one that takes the rest.
struct LayoutRow
{
    CodelineType type;
    const char* name;
    Shape shape;
    const char* prefix;
    const FieldLayout* fields;
    Mod10Check checks[3];
    bool totalCheck;
    CodelineScriptFacts script;
};

constexpr LayoutRow kLayouts[] = {
    {CodelineEuro,
     "Euro",
     {53, 13, 41, 11},
     "21",
     &kAmount27,
     {kLineHead12, kReference27, kParticipant9},
     false,
     {0, {0, 0, 0}, kPadded, false, false, false, false, false}},
    {Codeline9_27,
     "9_27",
     {53, 13, 41, 11},
     "",
     &kAmount27,
     {kLineHead12, kReference27, kParticipant9},
     false,
     {2, {'2', '3', 'B'}, kPadded, false, false, false, false, false}},
    {Codeline9_27Plus,
     "9_27_Plus",
     {43, 3, 31, 11},
     "042",
     &kPlus27,
     {kLineHead2, kReference27, kParticipant9},
     false,
     {2, {'4', '3', 'D'}, kPadded, false, false, false, false, false}},
    {CodelineEuroPlus,
     "Euro_Plus",
     {43, 3, 31, 11},
     "319",
     &kPlus27,
     {kLineHead2, kReference27, kParticipant9},
     false,
     {0, {0, 0, 0}, kPadded, false, false, false, false, false}},
    {CodelineEuroGutschriftPlus,
     "Euro_Gutschrift_Plus",
     {43, 3, 31, 11},
     "335",
     &kPlus27,
     {kLineHead2, kReference27, kParticipant9},
     false,
     {0, {0, 0, 0}, kPadded, false, false, false, false, false}},
    {CodelineEuroPost,
     "Euro_Post",
     {43, 3, 31, 11},
     "415",
     &kPlus27,
     {kLineHead2, kReference27, kParticipant9},
     false,
     {0, {0, 0, 0}, kPadded, false, false, false, false, false}},
    {CodelineEuroNeutral,
     "Euro_Neutral",
     {43, 3, 31, 11},
     "420",
     &kPlus27,
     {kLineHead2, kReference27, kParticipant9},
     false,
     {0, {0, 0, 0}, kPadded, false, false, false, false, false}},
    {CodelineEuroBank,
     "Euro_Bank",
     {43, 3, 31, 11},
     "431",
     &kPlus27,
     {kLineHead2, kReference27, kParticipant9},
     false,
     {0, {0, 0, 0}, kPadded, false, true, false, false, false}},
    {CodelineEuro9_16,
     "Euro_9_16",
     {42, 13, 30, 11},
     "21",
     &kAmount16,
     {kLineHead12, kReference16, kParticipant9},
     false,
     {0, {0, 0, 0}, kPadded, false, false, true, false, false}},
    {Codeline9_16,
     "9_16",
     {42, 13, 30, 11},
     "",
     &kAmount16,
     {kLineHead12, kReference16, kParticipant9},
     false,
     {1, {'1', '2', 'A'}, kPadded, false, false, true, false, false}},
    {Codeline9_16Plus,
     "9_16_Plus",
     {32, 3, 20, 11},
     "042",
     &kPlus16,
     {kLineHead2, kReference16, kParticipant9},
     false,
     {1, {'3', '2', 'C'}, kPadded, false, false, false, false, false}},
    {CodelineEuro9_16Plus,
     "Euro_9_16_Plus",
     {32, 3, 20, 11},
     "319",
     &kPlus16,
     {kLineHead2, kReference16, kParticipant9},
     false,
     {0, {0, 0, 0}, kPadded, false, false, false, false, false}},
    {CodelineRot9_27,
     "Rot_9_27",
     {39, 38, 27, 11},
     "",
     &kRot9_27,
     {kReference27, kClearingNumber, kParticipant9},
     false,
     {2, {'7', '4', 'G'}, kPadded, false, true, false, false, true}},
    {Codeline5_15,
     "5_15",
     {41, 16, 33, 7},
     "<",
     &k5_15,
     {kParticipant5, kNoCheck, kNoCheck},
     true,
     {0, {'5', '1', 'E'}, kPadded5, true, false, false, true, false}},
    {Codeline5_15Plus,
     "5_15_Plus",
     {23, kAny, 15, 7},
     "",
     &k5_15Plus,
     {kParticipant5, kNoCheck, kNoCheck},
     false,
     {0, {'6', '1', 'F'}, kPadded, true, false, false, false, false}},
    // No check digit at all: the layout's characters are all it has.
    {CodelineRot9_0,
     "Rot_9_0",
     {10, kAny, -1, kOtherGap},
     "",
     &kRot9_0,
     {kNoCheck, kNoCheck, kNoCheck},
     false,
     {0, {'8', '4', 'H'}, kPadded, false, false, false, false, false}},
};

constexpr int patternLength(const char* pattern)
{
    int n = 0;
    while (pattern[n] != '\0')
        ++n;
    return n;
}

constexpr int firstIndexIn(const char* pattern, char c)
{
    for (int i = 0; pattern[i] != '\0'; ++i) {
        if (pattern[i] == c)
            return i;
    }
    return -1;
}

constexpr int lastIndexIn(const char* pattern, char c)
{
    int last = -1;
    for (int i = 0; pattern[i] != '\0'; ++i) {
        if (pattern[i] == c)
            last = i;
    }
    return last;
}

// A row's shape is written out for classification, but its pattern is the
// truth: a row whose two disagree would classify lines it can never accept.
constexpr bool shapeFitsPattern(const LayoutRow& row)
{
    const char* p = row.fields->characters;
    const Shape& s = row.shape;
    const int plus = lastIndexIn(p, '+');
    return s.length == patternLength(p) && (s.firstGt == kAny || s.firstGt == firstIndexIn(p, '>')) &&
           s.lastPlus == plus && (s.gap == kOtherGap || s.gap == lastIndexIn(p, '>') - plus);
}

constexpr bool everyShapeFitsItsPattern()
{
    for (const LayoutRow& row : kLayouts) {
        if (!shapeFitsPattern(row))
            return false;
    }
    return true;
}
static_assert(everyShapeFitsItsPattern(), "a layout row's shape contradicts its pattern");
static_assert(std::size(kLayouts) == kCodelineTypeLast, "one row per layout number");

const LayoutRow* layoutRow(int type)
{
    for (const LayoutRow& row : kLayouts) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

const FieldLayout* fieldLayout(int type)
{
    const LayoutRow* row = layoutRow(type);
    return row ? row->fields : nullptr;
}

bool positionMatches(int wanted, int actual)
{
    return wanted == kAny || wanted == actual;
}

bool gapNamedByARow(int gap)
{
    for (const LayoutRow& row : kLayouts) {
        if (row.shape.gap == gap)
            return true;
    }
    return false;
}

bool shapeMatches(const Shape& shape, int length, int firstGt, int lastPlus, int gap)
{
    const bool gapOk = shape.gap == kOtherGap ? !gapNamedByARow(gap) : shape.gap == gap;
    return gapOk && shape.length == length && positionMatches(shape.firstGt, firstGt) &&
           positionMatches(shape.lastPlus, lastPlus);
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
    const LayoutRow* row = layoutRow(type);
    return row ? row->name : "Unbekannt";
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
    const int lastPlus = line.lastIndexOf('+');
    const int gap = line.lastIndexOf('>') - lastPlus;
    const int firstGt = line.indexOf('>');
    for (const LayoutRow& row : kLayouts) {
        if (shapeMatches(row.shape, line.size(), firstGt, lastPlus, gap) && line.startsWith(row.prefix))
            return row.type;
    }
    return CodelineUnknown;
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
    const LayoutRow* row = layoutRow(r.type);
    if (!row || r.line.contains(kUnreadable) || !matchesLayout(r.line, *row->fields))
        return false;
    for (const Mod10Check& check : row->checks) {
        const QByteArray* digits = check.part == Part::Line          ? &r.line
                                   : check.part == Part::Reference   ? &r.reference
                                   : check.part == Part::Participant ? &r.participant
                                                                     : nullptr;
        if (digits && !mod10At(*digits, check.digit, check.from, check.to))
            return false;
    }
    return !row->totalCheck || totalCheckOk(r.line);
}

CodelineParse parseCodeline(CodelineRecord& record, const QByteArray& text)
{
    record.line = normalizeCodeline(text);
    record.type = classifyCodeline(record.line);
    if (record.type == CodelineUnknown)
        return CodelineNoLayout;
    fillFields(record);
    return checkCodeline(record) ? CodelineParsed : CodelineCheckFailed;
}

bool hasClearingNumber(int type)
{
    return codelineScriptFacts(type).clearingNumber;
}

const CodelineScriptFacts& codelineScriptFacts(int type)
{
    static constexpr CodelineScriptFacts kNone = {0, {0, 0, 0}, kPadded, false, false, false, false, false};
    const LayoutRow* row = layoutRow(type);
    return row ? row->script : kNone;
}

QByteArray formatParticipant(const CodelineRecord& record, bool stripZeros)
{
    const QByteArray& p = record.participant;
    if (codelineScriptFacts(record.type).fiveDigitParticipant)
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
