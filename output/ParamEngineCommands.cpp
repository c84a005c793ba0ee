// The code-line and key commands of ParamEngine.
#include "output/KeyTransmitter.h"
#include "output/ParamEngine.h"

namespace {

constexpr int kReferenceGroupLength = 5;
// Shared by the key mode and the clipboard mode, so Tab5 and ShiftTab5 give the same number of
// tabs in both.
constexpr int kRepeatedKeyCount = 5;

// `text` cut before the positions `cuts` (ascending); empty pieces are left out.
QList<QByteArray> cutBefore(const QByteArray& text, std::initializer_list<int> cuts)
{
    // With cuts 2 and 8, "010001628" gives "01", "000162" and "8". A cut beyond the end does no
    // harm: mid() then returns what is left or nothing, so "7" gives the single piece "7".
    QList<QByteArray> pieces;
    int from = 0;
    for (int cut : cuts) {
        pieces << text.mid(from, cut - from);
        from = cut;
    }
    pieces << text.mid(from);
    pieces.removeAll(QByteArray());
    return pieces;
}

// Takes its argument by value because replace() works in place; the caller's code line keeps its
// blanks.
QByteArray withoutBlanks(QByteArray text)
{
    return text.replace(' ', QByteArray());
}

QByteArray digitsOf(const QByteArray& text)
{
    QByteArray digits;
    for (char c : text) {
        // Compares with the ASCII digits directly, so blanks and the signs between the fields of a
        // code line drop out and the digits keep their order.
        if (c >= '0' && c <= '9')
            digits += c;
    }
    return digits;
}

// The reference in the lines of the printed slip: a short head for the
// layouts that have one, then groups of five.
QByteArray referenceInGroups(const CodelineRecord& record)
{
    const QByteArray& reference = record.reference;
    // With a head of 2, the reference "123456789012" becomes "12", "34567" and "89012" on three
    // lines. A head of 0 starts the groups at the first character.
    const int head = codelineScriptFacts(record.type).referenceHead;
    QByteArray result;
    if (head > 0)
        result = reference.left(head) + '\n';
    for (int i = head; i < reference.size(); i += kReferenceGroupLength) {
        // The break goes before each group but the first, so the text does not end in a line feed.
        // The head has already brought its own.
        if (i > head)
            result += '\n';
        result += reference.mid(i, kReferenceGroupLength);
    }
    return result;
}

} // namespace

// Types the part of the last code line that the command asks for. A command that does not suit the
// layout, or whose part is missing, types nothing; the result is true even then, so it does not
// tell whether anything was typed.
bool ParamEngine::executeCodelineCommand(quint16 id)
{
    const CodelineRecord& c = m_codeline;
    const QByteArray& amount = c.amount;
    const QByteArray& participant = c.participant;
    const CodelineScriptFacts& facts = codelineScriptFacts(c.type);
    const bool clearingLayout = facts.clearingNumber;
    // Is -1 for an amount without a point. "120.50" splits into 120 for Francs and 50 for
    // Centimes; "120" is typed whole by Francs and not at all by Centimes.
    const int point = amount.indexOf('.');
    switch (id) {
    case ScriptId::FullLine:
        typeString(c.line, true);
        break;
    case ScriptId::FullLineNoBlanks:
        typeString(withoutBlanks(c.line), true);
        break;
    case ScriptId::FullLineDigitsOnly:
        typeString(digitsOf(c.line), true);
        break;
    case ScriptId::PointAmount:
        typeString(amount, true);
        break;
    case ScriptId::CommaAmount:
        // Works on a copy, since `amount` refers to the stored record and later commands still
        // need the point.
        typeString(QByteArray(amount).replace('.', ','), true);
        break;
    case ScriptId::PointAmountZeroPadded:
        // Without this test an empty amount would be typed as a row of zeros. The point counts
        // towards the width: at width 10, "120.50" becomes "0000120.50". A longer amount is not
        // cut.
        if (!amount.isEmpty())
            typeString(amount.rightJustified(facts.paddedAmount, '0'), true);
        break;
    case ScriptId::Francs:
        typeString(point < 0 ? amount : amount.left(point), true);
        break;
    case ScriptId::Centimes:
        if (point >= 0)
            typeString(amount.mid(point + 1), true);
        break;
    case ScriptId::Reference:
        typeString(c.reference, true);
        break;
    case ScriptId::Participant:
        typeString(participant, true);
        break;
    case ScriptId::ParticipantFormat:
    case ScriptId::ParticipantFormatNoZeros:
        typeString(formatParticipant(c, id == ScriptId::ParticipantFormatNoZeros), true);
        break;
    case ScriptId::ParticipantWithTabs:
        // A five-digit number has no parts to separate and goes out whole. Clearing layouts type
        // nothing here, as ClearingNumberWithTabs serves them.
        if (facts.fiveDigitParticipant)
            typeString(participant, true);
        else if (!clearingLayout)
            typePieces(cutBefore(participant, {2, 8}));
        break;
    case ScriptId::ClearingNumber:
        // The same five characters that ClearingNumberWithTabs gets as its middle piece:
        // "123456789" gives "34567" here and "12", "34567", "89" there.
        if (clearingLayout)
            typeString(participant.mid(2, 5), true);
        break;
    case ScriptId::ClearingNumberWithTabs:
        if (clearingLayout)
            typePieces(cutBefore(participant, {2, 7}));
        break;
    case ScriptId::ParticipantWithDashes:
        if (facts.dashedParticipant) {
            QByteArray dashed = participant;
            // The rear dash goes in first, while position 8 still counts from the undashed number:
            // "010001628" becomes "01000162-8", then "01-000162-8". In the other order the second
            // dash would land one place too early. The size tests keep a dash from ending a short
            // number.
            if (dashed.size() > 8)
                dashed.insert(8, '-');
            if (dashed.size() > 2)
                dashed.insert(2, '-');
            typeString(dashed, true);
        }
        break;
    case ScriptId::DocTypeCode:
        typeString(c.docTypeCode, true);
        break;
    case ScriptId::DocCheckDigit:
        typeString(c.docCheckDigit, true);
        break;
    case ScriptId::TotalCheck:
        typeString(c.totalCheck, true);
        break;
    case ScriptId::EsrTypeNormal:
    case ScriptId::EsrTypeMapping1:
    case ScriptId::EsrTypeMapping2: {
        // The distance from EsrTypeNormal is the index into slipCodes, so the three ids must stay
        // consecutive and in the order of that array. A zero code means that the layout has none,
        // and nothing is typed.
        if (const char code = facts.slipCodes[id - ScriptId::EsrTypeNormal])
            typeChar(code);
        break;
    }
    case ScriptId::ReferenceInGroups:
        typeString(referenceInGroups(c), true);
        break;
    case ScriptId::LineStartAt16_9:
        if (facts.lineStartAt16_9)
            typeString(c.line.left(12), true);
        break;
    case ScriptId::LineMiddleAt15_5:
        // Leaves out the first character and takes up to 15 after it; a shorter line gives what it
        // has.
        if (facts.lineMiddleAt15_5)
            typeString(c.line.mid(1, 15), true);
        break;
    default:
        break;
    }
    return true;
}

// Carries out a key command either as key events or, in clipboard mode, as the characters that
// stand for them. It returns true for unknown ids too.
bool ParamEngine::executeKeyCommand(quint16 id)
{
    // Handled ahead of the mode test because a blank is a character in both modes.
    if (id == ScriptId::Space) {
        typeChar(' ');
        return true;
    }
    if (m_clipboardMode) {
        // Only the keys that stand for a character leave a trace.
        switch (id) {
        case ScriptId::Enter:
        case ScriptId::Return:
        case ScriptId::Enter2:
            typeChar('\n');
            break;
        case ScriptId::Tab:
        // Text cannot step back a field, so a Shift+Tab leaves the same tab character as a Tab.
        case ScriptId::ShiftTab:
            typeChar('\t');
            break;
        case ScriptId::Tab5:
        case ScriptId::ShiftTab5:
            for (int i = 0; i < kRepeatedKeyCount; ++i)
                typeChar('\t');
            break;
        default:
            break;
        }
        // Leaves before the code below, so clipboard mode emits no key event, not even for a
        // modifier.
        return true;
    }
    // Press and release are separate so that a modifier can stay down across commands:
    // ControlDown, another key, then ControlUp make a combination. The script has to send the
    // matching Up command itself.
    const auto press = [this](int keyCode) { emit emitKeyEvent(KeyTransmitter::KeyPress, keyCode); };
    const auto release = [this](int keyCode) { emit emitKeyEvent(KeyTransmitter::KeyRelease, keyCode); };
    // Shift is released after each Tab, so ShiftTab5 sends five complete combinations and leaves
    // no Shift pressed.
    const auto shiftTab = [&] {
        press(KeyTransmitter::Shift);
        pressRelease(KeyTransmitter::Tab);
        release(KeyTransmitter::Shift);
    };
    switch (id) {
    case ScriptId::Enter:
        pressRelease(KeyTransmitter::Enter);
        break;
    case ScriptId::Return:
    // Enter2 presses Return, not the Enter key of the case above; only in clipboard mode do all
    // three give the same line feed.
    case ScriptId::Enter2:
        pressRelease(KeyTransmitter::Return);
        break;
    case ScriptId::Escape:
        pressRelease(KeyTransmitter::Escape);
        break;
    case ScriptId::Tab:
        pressRelease(KeyTransmitter::Tab);
        break;
    case ScriptId::Tab5:
        for (int i = 0; i < kRepeatedKeyCount; ++i)
            pressRelease(KeyTransmitter::Tab);
        break;
    case ScriptId::ControlDown:
        press(KeyTransmitter::Control);
        break;
    case ScriptId::ControlUp:
        release(KeyTransmitter::Control);
        break;
    case ScriptId::CommandDown:
        press(KeyTransmitter::Command);
        break;
    case ScriptId::CommandUp:
        release(KeyTransmitter::Command);
        break;
    case ScriptId::ShiftDown:
        press(KeyTransmitter::Shift);
        break;
    case ScriptId::ShiftUp:
        release(KeyTransmitter::Shift);
        break;
    case ScriptId::ShiftTab:
        shiftTab();
        break;
    case ScriptId::ShiftTab5:
        for (int i = 0; i < kRepeatedKeyCount; ++i)
            shiftTab();
        break;
    case ScriptId::AltDown:
        press(KeyTransmitter::Alt);
        break;
    case ScriptId::AltUp:
        release(KeyTransmitter::Alt);
        break;
    case ScriptId::AltGrDown:
        press(KeyTransmitter::AltGr);
        break;
    case ScriptId::AltGrUp:
        release(KeyTransmitter::AltGr);
        break;
    // The offset within the range is carried over to the key codes, F5 being F1 + 4. Both
    // enumerations must therefore list these keys in the same order without gaps; a key added to
    // one alone would shift those after it. Ids outside both ranges press nothing.
    default:
        // HOME ... CURSORNACHRECHTS press Home ... CursorRight in order, and
        // F1 ... F12 the function keys.
        if (id >= ScriptId::Home && id <= ScriptId::CursorRight)
            pressRelease(KeyTransmitter::Home + (id - ScriptId::Home));
        else if (id >= ScriptId::F1 && id <= ScriptId::F12)
            pressRelease(KeyTransmitter::F1 + (id - ScriptId::F1));
        break;
    }
    return true;
}
