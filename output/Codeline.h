#pragma once

#include <QByteArray>

// The machine-readable code line along the bottom edge of a payment slip.
// Everything here is pure computation on Latin-1 byte strings: no state, no
// I/O, safe to call from any thread and with any bytes at all.

// Layout numbers. The system's own names begin with digits, so the
// enumerators spell them differently; codelineTypeName() gives the real name.
enum CodelineType : int {
    CodelineUnknown = 0,             // "Unbekannt"
    Codeline9_27 = 1,                // "9_27"
    Codeline9_27Plus = 2,            // "9_27_Plus"
    Codeline9_16 = 3,                // "9_16"
    Codeline9_16Plus = 4,            // "9_16_Plus"
    Codeline5_15 = 5,                // "5_15"
    Codeline5_15Plus = 6,            // "5_15_Plus"
    CodelineRot9_27 = 7,             // "Rot_9_27"
    CodelineRot9_0 = 8,              // "Rot_9_0"
    CodelineEuro = 9,                // "Euro"
    CodelineEuroPlus = 10,           // "Euro_Plus"
    CodelineEuroGutschriftPlus = 11, // "Euro_Gutschrift_Plus"
    CodelineEuro9_16 = 12,           // "Euro_9_16"
    CodelineEuro9_16Plus = 13,       // "Euro_9_16_Plus"
    CodelineEuroPost = 14,           // "Euro_Post"
    CodelineEuroNeutral = 15,        // "Euro_Neutral"
    CodelineEuroBank = 16,           // "Euro_Bank"
};

constexpr int kCodelineTypeLast = CodelineEuroBank;

// One parsed code line. A default record has empty strings and type 0.
struct CodelineRecord
{
    QByteArray line;          // normalised code line
    QByteArray reference;     // reference digits, blanks removed
    QByteArray amount;        // e.g. "123.45"; empty for layouts without amount
    QByteArray participant;   // 9 (or 5) characters; clearing-number field for red slips
    QByteArray docTypeCode;   // two characters
    QByteArray docCheckDigit; // check digit after the document type code or amount
    QByteArray totalCheck;    // "5_15" only: two-digit total check number
    int type = CodelineUnknown;
};

// The layout's name as used in logs, e.g. "9_27"; "Unbekannt" for anything
// that is not a layout number.
const char* codelineTypeName(int type);

// Drops white space and puts the separators' blanks (and a missing final ">")
// where the layouts expect them.
QByteArray normalizeCodeline(const QByteArray& text);

// Layout of a normalised line, judged by its separators, prefixes and length.
CodelineType classifyCodeline(const QByteArray& line);

// Recursive modulo 10 over digits[from, to). `expected` is the digit's value
// (0-9), not its character. False for any "_" in `digits`, an empty string, a
// non-digit in the range or a range outside the string.
bool mod10Recursive(const QByteArray& digits, int from, int to, int expected);

// True when the line holds only the characters its layout allows (digits, and
// the separators at their places) and every check digit of the layout is right.
bool checkCodeline(const CodelineRecord& record);

// What parseCodeline made of a text; plain numbers because the scripts' and
// pages' result codes carry them.
enum CodelineParse : int {
    // A known layout with every check digit right.
    CodelineParsed = 0,
    // No known layout: the type becomes CodelineUnknown, the line is replaced
    // and every other field keeps its previous value.
    CodelineNoLayout = 1,
    // A known layout with a wrong check digit or a character its fields do
    // not allow; the fields are filled all the same.
    CodelineCheckFailed = 2,
};

// Fills `record` from OCR text.
CodelineParse parseCodeline(CodelineRecord& record, const QByteArray& text);

// Facts about a layout that the output scripts need.
struct CodelineScriptFacts
{
    int referenceHead; // digits typed on a line of their own before the groups of five
    char slipCodes[3]; // the slip kind code of each of the three mappings, 0 where a layout has none
    int paddedAmount;  // the amount's length when padded with zeros
    bool fiveDigitParticipant;
    bool clearingNumber;    // the participant field holds a bank clearing number
    bool lineStartAt16_9;   // the first twelve characters are typed on their own
    bool lineMiddleAt15_5;  // characters 1 to 15 are typed on their own
    bool dashedParticipant; // the participant field is typed as "xx-xxxxxx-x"
};

// The facts of `type`; all empty for a number that is no layout.
const CodelineScriptFacts& codelineScriptFacts(int type);

// The red-slip and bank layouts (7, 16), whose participant field holds a bank
// clearing number instead of a participant number.
bool hasClearingNumber(int type);

// Participant number for display: "01-012345-3" (or "01-12345-3" with
// stripZeros); unchanged for the 5-digit layouts, empty for layouts 7 and 16.
QByteArray formatParticipant(const CodelineRecord& record, bool stripZeros);
