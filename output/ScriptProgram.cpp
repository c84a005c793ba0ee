/*
 * Translates output script lines into commands and examines the resulting lists.
 * compileScriptLine() handles one line and appends at most one command; checkScriptStructure() and
 * extractBlocks() then walk a whole program with a small state machine that follows conditions,
 * their else parts and their ends. Neither keeps a nesting depth, so the first end command closes
 * whatever is open. The table's numbers are compared directly with the ScriptId values, so the two
 * must agree.
 */
#include "output/ScriptProgram.h"

#include "output/KeyTransmitter.h"
#include "output/ScriptExpressions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>

namespace {

constexpr uchar kFirstC1 = 0x80;
constexpr uchar kLastC1 = 0x9f;

// Names must be in upper case, as compileScriptLine() looks them up that way, and the id 0 must
// stay free because it stands for an unknown keyword.
struct Keyword
{
    const char* name;
    quint16 id;
};

// Every keyword of the language; four commands have two spellings.
constexpr Keyword kKeywords[] = {
    {"PROG", 1},
    {"STRING", 2},
    {"DELAY", 3},
    {"EVAL", 4},
    {"WENN_QR_CODE...", 5},
    {"WENN_QR_BCD...", 6},
    {"WENN_QR_BV01...", 7},
    {"WENN_QR_NV01...", 8},
    {"WENN_SPC...", 9},
    {"WENN_SPC_0100...", 10},
    {"WENN_SPC_0200...", 11},
    {"WENN_IBAN...", 12},
    {"WENN_TEXT...", 13},
    {"WENN_ESR_16_9...", 14},
    {"WENN_ESR_27_9...", 15},
    {"WENN_ESR_16_9_PLUS...", 16},
    {"WENN_ESR_27_9_PLUS...", 17},
    {"WENN_ESR_15_5...", 18},
    {"WENN_ESR_15_5_PLUS...", 19},
    {"WENN_ROTER_27_9...", 20},
    {"WENN_ROTER_0_9...", 21},
    {"WENN_EURO_27_9...", 22},
    {"WENN_EURO_27_9_PLUS...", 23},
    {"WENN_EURO_POST...", 24},
    {"WENN_EURO_BANK...", 25},
    {"WENN_ESR_16_9_EURO...", 26},
    {"WENN_ESR_16_9_EURO_PLUS...", 27},
    {"WENN_ESR_EURO_GUTSCHEIN_PLUS...", 28},
    {"WENN_ESR_PRUEFUNG_OK...", 29},
    {"...BEDINGUNG_AUFHEBEN", 30},
    {"...SONST...", 31},
    {"KOMPLETTEKODIERZEILE", 32},
    {"KOMPLETTEKODIERZEILEOHNELEERZEICHEN", 33},
    {"KOMPLETTEKODIERZEILENURZIFFERN", 34},
    {"PUNKTBETRAG", 35},
    {"KOMMABETRAG", 36},
    {"PUNKTBETRAGMITVORNULLEN", 37},
    {"FRANKENBETRAG", 38},
    {"RAPPENBETRAG", 39},
    {"REFERENZNR", 40},
    {"TEILNEHMERNR", 41},
    {"TEILNEHMERNRFORMAT", 42},
    {"TEILNEHMERNRFORMATNN", 43},
    {"TEILNEHMERNRFORMATMITTABULATOR", 44},
    {"CLEARINGNR", 45},
    {"CLEARINGNRFORMATMITTABULATOR", 46},
    {"SPEZIAL_FUNKTION_VRSG_MINUS", 47},
    {"BELEGARTENCODE", 48},
    {"PRUEFZIFFERBETRAG_BELEGARTENCODE", 49},
    {"PRUEFZIFFERGESAMT(NUR15_5)", 50},
    {"ESR_TYP_NORMAL", 51},
    {"ESR_TYP_UMSETZUNG1", 52},
    {"ESR_TYP_UMSETZUNG2", 53},
    {"SPEZIAL_FUNKTION_5", 54},
    {"BC_BETRAG_BEI_16_9", 55},
    {"P4_K_BC_BETRAG_BEI_15_5", 56},
    {"AUSGABE100ZEICHENPROSEC", 57},
    {"AUSGABE50ZEICHENPROSEC", 58},
    {"AUSGABE40ZEICHENPROSEC", 59},
    {"AUSGABE30ZEICHENPROSEC", 60},
    {"AUSGABE20ZEICHENPROSEC", 61},
    {"AUSGABE10ZEICHENPROSEC", 62},
    {"ENTER", 63},
    {"RETURN", 64},
    {"ENTER2", 65},
    {"ESCAPE", 66},
    {"TAB", 67},
    {"5*TAB", 68},
    {"TAB_5", 68},
    {"HOME", 69},
    {"END", 70},
    {"INSERT", 71},
    {"DELETE", 72},
    {"BACKSPACE", 73},
    {"PAGEUP", 74},
    {"PAGEDOWN", 75},
    {"LEFT_CONTROL", 76},
    {"LEFTCONTROL", 76},
    {"RIGHT_CONTROL", 77},
    {"RIGHTCONTROL", 77},
    {"CURSORNACHUNTEN", 78},
    {"CURSORNACHOBEN", 79},
    {"CURSORNACHLINKS", 80},
    {"CURSORNACHRECHTS", 81},
    {"CONTROL_DOWN", 82},
    {"CONTROL_UP", 83},
    {"COMMAND_DOWN", 84},
    {"COMMAND_UP", 85},
    {"SHIFT_DOWN", 86},
    {"SHIFT_UP", 87},
    {"SHIFT_TAB", 88},
    {"5*SHIFT_TAB", 89},
    {"SHIFT_TAB_5", 89},
    {"ALT_DOWN", 90},
    {"ALT_UP", 91},
    {"ALTGR_DOWN", 92},
    {"ALTGR_UP", 93},
    {"F1", 94},
    {"F2", 95},
    {"F3", 96},
    {"F4", 97},
    {"F5", 98},
    {"F6", 99},
    {"F7", 100},
    {"F8", 101},
    {"F9", 102},
    {"F10", 103},
    {"F11", 104},
    {"F12", 105},
    {"SPACE", 106},
    {"BEGINCB", 107},
    {"COMMITCB", 108},
};

// Built on the first call and shared from then on. A second spelling is simply another key with
// the same id.
const QHash<QByteArray, quint16>& keywordTable()
{
    static const QHash<QByteArray, quint16> table = [] {
        QHash<QByteArray, quint16> result;
        for (const Keyword& keyword : kKeywords)
            result.insert(QByteArray(keyword.name), keyword.id);
        return result;
    }();
    return table;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("ParamEngine", text);
}

// Refuses an empty text, signs, blanks and decimal points, so delayOf() receives nothing but
// digits.
bool isUnsignedNumber(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A pause beyond the limit (also one too long for any integer) is cut to the
// limit rather than refused: the author meant a long pause, not none.
uint delayOf(const QByteArray& digits)
{
    // Since the caller has checked for digits, the conversion can fail here just for a number too
    // large for 64 bits, which counts as too long a pause.
    bool ok = false;
    const qulonglong ms = digits.toULongLong(&ok);
    if (ok && ms <= qulonglong(kMaxKeyDelayMs))
        return uint(ms);
    qWarning().noquote() << QStringLiteral("DELAY:%1 is longer than the longest pause; waiting %2 ms instead")
                                .arg(QString::fromLatin1(digits))
                                .arg(kMaxKeyDelayMs);
    return kMaxKeyDelayMs;
}

// Returns false so that callers can set the message and leave in one statement; `error` may be
// null.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// The comparison is exact, so the keyword must already be trimmed and in upper case. Returns 0
// when it is unknown.
quint16 scriptKeywordId(const QByteArray& keyword)
{
    return keywordTable().value(keyword, 0);
}

// Appends to `program` on success and leaves it untouched on an error. An empty line succeeds
// without adding a command, but a line of blanks is trimmed to an empty keyword and refused as
// unknown.
bool compileScriptLine(const QByteArray& line, ScriptExpressions* expressions, ScriptProgram& program, QString* error)
{
    if (line.isEmpty())
        return true;
    // With ":=" the argument may itself hold ":".
    QByteArray keyword = line;
    QByteArray arg;
    // "EVAL:=a ? b : c" splits into "EVAL" and "a ? b : c". Without ":=" the first colon
    // separates, and without any colon the whole line is the keyword.
    int split = line.indexOf(":=");
    int separatorLength = 2;
    if (split < 0) {
        split = line.indexOf(':');
        separatorLength = 1;
    }
    if (split >= 0) {
        keyword = line.left(split);
        arg = line.mid(split + separatorLength).trimmed();
    }
    // The argument keeps its case, since it may be text to type or an expression.
    keyword = keyword.trimmed().toUpper();

    const quint16 id = scriptKeywordId(keyword);
    if (id == 0)
        return fail(error, tr("Unbekannter Befehl: %1").arg(QString::fromLatin1(keyword)));

    ScriptCommand command;
    command.id = id;
    switch (id) {
    // The keyword is in the table but is not a command within a script, so it gets its own message
    // instead of being called unknown.
    case ScriptId::Prog:
        return fail(error, tr("Ungültiger Befehl"));
    case ScriptId::String:
        // The argument has lost its outer blanks by now, so quotes are the way to keep them: `" a
        // "` yields " a ". The size test catches a single quote mark, which both starts and ends
        // with one.
        if (arg.startsWith('"')) {
            if (arg.size() < 2 || !arg.endsWith('"'))
                return fail(error, tr("Ungültige Zeichenkette"));
            arg = arg.mid(1, arg.size() - 2);
        }
        command.arg = arg;
        break;
    case ScriptId::Delay:
        if (!isUnsignedNumber(arg))
            return fail(error, tr("Ungültige Zahl"));
        command.arg = delayOf(arg);
        break;
    case ScriptId::Eval:
        // The expression is stored unchecked if no working engine was passed. Otherwise
        // checkSyntax() has already filled `error` when it fails.
        if (expressions && expressions->isReady() && !expressions->checkSyntax(arg, error))
            return false;
        command.arg = arg;
        break;
    case ScriptId::CommitClipboard:
        command.arg = arg;
        break;
    // An argument after any other keyword is ignored: "TAB:3" compiles to a plain TAB.
    default:
        break;
    }
    program << command;
    return true;
}

// Refuses a second else and a new condition inside an else part. Further conditions before the
// else are accepted, and so is a condition that is still open at the end of the program.
bool checkScriptStructure(const ScriptProgram& program, QString* error, int* errorLine)
{
    enum { Outside, InCondition, InElse } state = Outside;
    for (const ScriptCommand& command : program) {
        // Set before the checks, so that on an error it already names the offending command;
        // success resets it to 0.
        if (errorLine)
            *errorLine = command.sourceLine;
        const bool condition = isScriptCondition(command.id);
        switch (state) {
        case Outside:
            if (condition)
                state = InCondition;
            break;
        case InCondition:
            if (command.id == ScriptId::EndCondition)
                state = Outside;
            else if (command.id == ScriptId::Else)
                state = InElse;
            break;
        case InElse:
            if (command.id == ScriptId::EndCondition)
                state = Outside;
            else if (command.id == ScriptId::Else)
                return fail(error, tr("Verschachtelter SONST-Abschnitt"));
            else if (condition)
                return fail(error, tr("WENN in SONST-Abschnitt"));
            break;
        }
    }
    if (errorLine)
        *errorLine = 0;
    return true;
}

// Tells UTF-8 from Latin-1 by looking for one telling byte pattern. "ü" is C3 BC in UTF-8, a lead
// byte with its follower, and yields true; in Latin-1 it is the lone byte FC and yields false.
// Pure ASCII, the same in both encodings, also yields false.
bool looksLikeUtf8(const QByteArray& bytes)
{
    const int n = bytes.size();
    for (int i = 0; i < n; ++i) {
        const uchar c = uchar(bytes.at(i));
        // In Latin-1 these bytes are control characters that a script text would not hold, whereas
        // in UTF-8 they are common as following bytes.
        if (c >= kFirstC1 && c <= kLastC1)
            return true;
        // Lead bytes of two-, three- and four-byte sequences.
        const int follow = c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : 0;
        // A sequence cut off by the end of the text does not count as evidence.
        if (follow == 0 || i + follow >= n)
            continue;
        // Each following byte must have the bit pattern 10xxxxxx.
        bool sequence = true;
        for (int k = 1; k <= follow; ++k)
            sequence = sequence && (uchar(bytes.at(i + k)) & 0xc0) == 0x80;
        if (sequence)
            return true;
    }
    return false;
}

// Copies the sections whose opening command `selects` accepts, in program order, without their
// else parts. Condition, A, else, B, end becomes condition, A, end. Commands outside such sections
// are dropped.
ScriptProgram extractBlocks(const ScriptProgram& program, const std::function<bool(quint16)>& selects)
{
    enum { Outside, InSection, InElse } state = Outside;
    ScriptProgram blocks;
    for (const ScriptCommand& command : program) {
        switch (state) {
        case Outside:
            // `selects` is asked for each command outside a chosen section, not just for
            // conditions, so it must return false for ids that do not open one.
            if (selects(command.id)) {
                blocks << command;
                state = InSection;
            }
            break;
        case InSection:
            if (command.id == ScriptId::EndCondition) {
                blocks << command;
                state = Outside;
            } else if (command.id == ScriptId::Else) {
                state = InElse;
            } else {
                // A further condition inside the section is copied like any other command, without
                // asking `selects` again.
                blocks << command;
            }
            break;
        case InElse:
            // The end command is kept although the else part is not, so that the copied section
            // stays closed.
            if (command.id == ScriptId::EndCondition) {
                blocks << command;
                state = Outside;
            }
            break;
        }
    }
    return blocks;
}
