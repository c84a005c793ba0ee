#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class ScriptExpressions;

// Command ids of the output script language. Conditions, code-line fields,
// speeds and keys each form a contiguous range.
namespace ScriptId {
enum : quint16 {
    Prog = 1,
    String = 2,
    Delay = 3,
    Eval = 4,
    FirstCondition = 5,
    IfQrCode = 5,
    IfQrBcd = 6,
    IfQrBv01 = 7,
    IfQrNv01 = 8,
    IfSpc = 9,
    IfSpc0100 = 10,
    IfSpc0200 = 11,
    IfIban = 12,
    IfText = 13,
    IfEsr16_9 = 14,
    IfEsr27_9 = 15,
    IfEsr16_9Plus = 16,
    IfEsr27_9Plus = 17,
    IfEsr15_5 = 18,
    IfEsr15_5Plus = 19,
    IfRed27_9 = 20,
    IfRed0_9 = 21,
    IfEuro27_9 = 22,
    IfEuro27_9Plus = 23,
    IfEuroPost = 24,
    IfEuroBank = 25,
    IfEsr16_9Euro = 26,
    IfEsr16_9EuroPlus = 27,
    IfEsrEuroCreditPlus = 28,
    IfEsrCheckOk = 29,
    LastCondition = 29,
    EndCondition = 30,
    Else = 31,
    FullLine = 32,
    FullLineNoBlanks = 33,
    FullLineDigitsOnly = 34,
    PointAmount = 35,
    CommaAmount = 36,
    PointAmountZeroPadded = 37,
    Francs = 38,
    Centimes = 39,
    Reference = 40,
    Participant = 41,
    ParticipantFormat = 42,
    ParticipantFormatNoZeros = 43,
    ParticipantWithTabs = 44,
    ClearingNumber = 45,
    ClearingNumberWithTabs = 46,
    ParticipantWithDashes = 47,
    DocTypeCode = 48,
    DocCheckDigit = 49,
    TotalCheck = 50,
    EsrTypeNormal = 51,
    EsrTypeMapping1 = 52,
    EsrTypeMapping2 = 53,
    ReferenceInGroups = 54,
    LineStartAt16_9 = 55,
    LineMiddleAt15_5 = 56,
    Speed100 = 57,
    Speed50 = 58,
    Speed40 = 59,
    Speed30 = 60,
    Speed20 = 61,
    Speed10 = 62,
    Enter = 63,
    Return = 64,
    Enter2 = 65,
    Escape = 66,
    Tab = 67,
    Tab5 = 68,
    Home = 69,
    CursorRight = 81,
    ControlDown = 82,
    ControlUp = 83,
    CommandDown = 84,
    CommandUp = 85,
    ShiftDown = 86,
    ShiftUp = 87,
    ShiftTab = 88,
    ShiftTab5 = 89,
    AltDown = 90,
    AltUp = 91,
    AltGrDown = 92,
    AltGrUp = 93,
    F1 = 94,
    F12 = 105,
    Space = 106,
    BeginClipboard = 107,
    CommitClipboard = 108,
};
}

// One compiled script line: a command id and its argument (a byte string for
// "STRING", "EVAL" and "COMMITCB", an unsigned number for "DELAY").
struct ScriptCommand
{
    quint16 id = 0;
    QVariant arg;
    int sourceLine = 0; // line in the configuration file, for messages
};

using ScriptProgram = QList<ScriptCommand>;

inline bool isScriptCondition(quint16 id)
{
    return id >= ScriptId::FirstCondition && id <= ScriptId::LastCondition;
}

// The command id of a keyword (upper case), 0 when it is none.
quint16 scriptKeywordId(const QByteArray& keyword);

// Compiles one script line and appends its command, if any, to `program`.
// `expressions` checks the syntax of "EVAL" arguments (skipped when null or
// not ready). On an error `error` gets its text and nothing is appended.
bool compileScriptLine(const QByteArray& line, ScriptExpressions* expressions, ScriptProgram& program, QString* error);

// Checks that no section opened by "...SONST..." holds another "...SONST..."
// or a condition. On an error `errorLine` gets the offending command's line.
bool checkScriptStructure(const ScriptProgram& program, QString* error, int* errorLine = nullptr);

// True when `bytes` hold C1 control bytes (0x80-0x9F) or UTF-8 multi-byte
// sequences: the sign of a configuration file saved as UTF-8, whose text
// would be typed as Latin-1 garbage.
bool looksLikeUtf8(const QByteArray& bytes);

// The sections of `program` that a condition satisfying `selects` opens, up
// to their "...SONST..." or "...BEDINGUNG_AUFHEBEN", each starting with its
// condition.
ScriptProgram extractBlocks(const ScriptProgram& program, const std::function<bool(quint16)>& selects);
