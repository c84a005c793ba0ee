/*
 * Turns one scan result at a time into key events and clipboard contents by running a compiled
 * script. Loading fills m_program from a configuration section; each execute method then clears
 * the previous run's state, stores the scanned value for conditionHolds and the expressions, and
 * hands the whole program or the blocks extracted from it to runProgram. Commands end in typeText,
 * typeChar or pressRelease, which emit events, or, between the begin and commit commands, the
 * first two collect text in m_clipboardText instead. A software must be loaded before code lines
 * and QR codes can be output, while an IBAN or a text also works without a script.
 */
#include "output/ParamEngine.h"

#include "output/CciFile.h"
#include "output/KeyTransmitter.h"
#include "output/PrintableText.h"
#include "output/QrBillFields.h"
#include "output/ScriptExpressions.h"
#include "platform/LogExcerpt.h"

#include <QClipboard>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Lower case on purpose: for a capital, KeyTransmitter would add Shift on the usual layouts and
// the shortcut would become Ctrl+Shift+V.
constexpr char kPasteLetter = 'v';

// Milliseconds per character of the speed commands, in id order.
constexpr int kSpeedDelaysMs[] = {10, 20, 25, 33, 50, 100};

// Null when no QGuiApplication is running, for example under a plain QCoreApplication, so callers
// have to test the result.
QClipboard* systemClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qWarning() << "ParamEngine: no clipboard without a GUI application";
        return nullptr;
    }
    return QGuiApplication::clipboard();
}

} // namespace

ParamEngine::ParamEngine(QObject* parent) : ParamEngine(std::make_shared<ScriptExpressions>(), parent) {}

// The execute methods and EVAL use m_expressions without testing it, so `expressions` must not be
// null.
ParamEngine::ParamEngine(std::shared_ptr<ScriptExpressions> expressions, QObject* parent)
    : QObject(parent), m_expressions(std::move(expressions))
{
}

ParamEngine::~ParamEngine() = default;

// A missing file leaves the script loaded before in place, with its name. A file that does not
// parse replaces the name and empties the program, so later code lines give NoScript instead of
// running the old software's script.
ParamEngine::LoadResult ParamEngine::loadSoftware(const QByteArray& name, const QByteArray& cciFilePath)
{
    const QString path = QString::fromUtf8(cciFilePath);
    if (!QFileInfo::exists(path))
        return LoadResult::FileMissing;
    QList<CciEntry> all;
    QString error;
    if (!readCciFile(path, all, &error)) {
        m_softwareName = name;
        m_program.clear();
        m_lastError = QStringLiteral("%1 %2").arg(QFileInfo(path).fileName(), error);
        // The error concerns the file as a whole and its text comes from the reader, so no script
        // line is reported.
        m_lastErrorLine = 0;
        return LoadResult::FileInvalid;
    }
    return loadSoftware(name, all);
}

// Compiles the section's entries in the order cciSection returns them and stops at the first one
// that fails, whose file line goes to m_lastErrorLine.
ParamEngine::LoadResult ParamEngine::loadSoftware(const QByteArray& name, const QList<CciEntry>& cciEntries)
{
    m_softwareName = name;
    m_program.clear();
    m_lastErrorLine = 0;
    bool found = false;
    // `found` tells a section that does not exist from one without entries; the list is empty for
    // the second case too.
    const QList<CciEntry> entries = cciSection(cciEntries, name, &found);
    if (!found)
        return LoadResult::SectionMissing;
    if (entries.isEmpty())
        return LoadResult::SectionEmpty;
    for (const CciEntry& entry : entries) {
        // Script lines have no key or one starting with "line" in any case, such as "Line7". What
        // follows those four letters is not read, so the number does not affect the order.
        if (!entry.key.isEmpty() && !entry.key.left(4).toLower().startsWith("line"))
            continue;
        if (entry.value.left(5).toLower() == "prog:")
            continue;
        const int compiled = m_program.size();
        if (!compileScriptLine(entry.value, m_expressions.get(), m_program, &m_lastError)) {
            m_lastErrorLine = entry.line;
            return LoadResult::ScriptInvalid;
        }
        // An entry may compile without adding a command. Without this test its line number would
        // overwrite that of the previous command, or last() would be called on an empty program.
        if (m_program.size() > compiled) {
            // Set before the encoding check, which prints this line number.
            m_program.last().sourceLine = entry.line;
            warnAboutEncoding(m_program.last());
        }
    }
    // The structure is checked once all lines are compiled, because a condition and its end stand
    // on different lines.
    return checkScriptStructure(m_program, &m_lastError, &m_lastErrorLine) ? LoadResult::Loaded
                                                                           : LoadResult::ScriptInvalid;
}

// The file is Latin-1 by definition, so a file saved as UTF-8 still loads,
// and would type each of its non-ASCII characters as two or three others.
void ParamEngine::warnAboutEncoding(const ScriptCommand& command) const
{
    if (command.id != ScriptId::String && command.id != ScriptId::Eval)
        return;
    if (!looksLikeUtf8(command.arg.toByteArray()))
        return;
    qWarning().noquote() << QStringLiteral("Configuration file, section [%1] line %2: the %3 argument looks like UTF-8 "
                                           "or holds C1 control bytes; the file is read as Latin-1")
                                .arg(QString::fromLatin1(m_softwareName))
                                .arg(command.sourceLine)
                                .arg(command.id == ScriptId::String ? "STRING" : "EVAL");
}

// Runs first in each execute method except executePlainText. Clearing the QR lines, IBAN and text
// keeps a condition from holding because of an earlier scan.
void ParamEngine::startOutput()
{
    m_lastError.clear();
    m_lastErrorForLog.clear();
    m_qrLines.clear();
    m_currentIban.clear();
    m_currentText.clear();
}

// The line is parsed before the script is looked at, so an unreadable line or a wrong check digit
// is reported even when no script is loaded.
ParamEngine::CodelineResult ParamEngine::executeCodeline(const QByteArray& text)
{
    startOutput();
    switch (parseCodeline(m_codeline, text)) {
    case CodelineNoLayout:
        return CodelineResult::UnknownLayout;
    case CodelineCheckFailed:
        return CodelineResult::CheckDigitWrong;
    case CodelineParsed:
        break;
    }
    if (m_program.isEmpty())
        return CodelineResult::NoScript;
    m_expressions->setCodeline(m_codeline);
    return runProgram(m_program) ? CodelineResult::Typed : CodelineResult::RunFailed;
}

// Without an IBAN block, or without any script, the IBAN is typed as it is and the result is still
// Done.
ParamEngine::OutputResult ParamEngine::executeIban(const QByteArray& iban)
{
    startOutput();
    const ScriptProgram blocks = extractBlocks(m_program, [](quint16 id) { return id == ScriptId::IfIban; });
    if (blocks.isEmpty()) {
        typeString(iban, true);
        return OutputResult::Done;
    }
    m_currentIban = iban;
    m_expressions->setIban(iban);
    return runProgram(blocks) ? OutputResult::Done : OutputResult::Failed;
}

// Without a text block the text is pasted through the clipboard rather than typed. Otherwise
// m_currentText must be set before the run, as IfText tests it.
ParamEngine::OutputResult ParamEngine::executeText(const QString& text)
{
    startOutput();
    const ScriptProgram blocks = extractBlocks(m_program, [](quint16 id) { return id == ScriptId::IfText; });
    if (blocks.isEmpty()) {
        executePlainText(text, true);
        return OutputResult::Done;
    }
    m_currentText = text;
    m_expressions->setText(text.toUtf8());
    return runProgram(blocks) ? OutputResult::Done : OutputResult::Failed;
}

// No script at all gives NoScript; a script without QR blocks gives Failed with a message for the
// user.
ParamEngine::OutputResult ParamEngine::executeQrCode(const QString& text)
{
    startOutput();
    if (m_program.isEmpty())
        return OutputResult::NoScript;
    // Relies on the ids of the QR conditions lying together from IfQrCode to IfSpc0200; a new QR
    // condition has to be placed within that range.
    const ScriptProgram blocks =
        extractBlocks(m_program, [](quint16 id) { return id >= ScriptId::IfQrCode && id <= ScriptId::IfSpc0200; });
    if (blocks.isEmpty()) {
        m_lastError = tr("Für die gewählte Kreditoren-Software sind keine QR Codes konfiguriert.");
        return OutputResult::Failed;
    }
    if (text.isEmpty()) {
        m_lastError = tr("Es konnte kein QR Code gefunden werden.");
        return OutputResult::Failed;
    }
    m_qrLines = qrTextLines(text);
    m_expressions->setQrLines(m_qrLines);
    return runProgram(blocks) ? OutputResult::Done : OutputResult::Failed;
}

void ParamEngine::executePlainText(const QString& text, bool viaClipboard)
{
    if (text.isEmpty())
        return;
    if (!viaClipboard) {
        typeText(text, true);
        return;
    }
    // The clipboard is filled before any key goes out, because the target window reads it when the
    // paste arrives.
    if (QClipboard* clipboard = systemClipboard())
        clipboard->setText(text);
    if (!m_clipboardMode)
        emit emitKeyEvent(KeyTransmitter::KeyPress, KeyTransmitter::Control);
    typeChar(kPasteLetter);
    if (!m_clipboardMode)
        emit emitKeyEvent(KeyTransmitter::KeyRelease, KeyTransmitter::Control);
}

// Example with a 9_27 line and the script IfEsr16_9, IfEsr27_9, A, Else, B, EndCondition, C: the
// first condition fails, the second holds and sets `decided`, A runs, Else turns `active` off so B
// is skipped, and EndCondition turns it on again for C. A failing command ends the run, but the
// events already emitted stay sent.
bool ParamEngine::runProgram(const ScriptProgram& commands)
{
    // A speed command lasts until the end of its run; the next scan starts without delays.
    m_charDelay = 0;
    m_charDelayOn = false;
    bool active = true;
    bool decided = false;
    for (const ScriptCommand& command : commands) {
        if (isScriptCondition(command.id)) {
            // Once a condition held, the following ones of the run are passed
            // over: consecutive conditions act as "or".
            if (!decided) {
                active = conditionHolds(command.id);
                decided = active;
            }
        } else if (command.id == ScriptId::Else) {
            active = !active;
            decided = false;
        } else if (command.id == ScriptId::EndCondition) {
            active = true;
            decided = false;
        } else if (active) {
            if (!executeCommand(command))
                return false;
        }
    }
    return true;
}

bool ParamEngine::conditionHolds(quint16 id) const
{
    // value(0) gives an empty string when there are no QR lines, so the comparisons below need no
    // size test. Those that read the second line do, since at(1) requires it to exist.
    const QString first = m_qrLines.value(0);
    // Stays at the layout of the last code line parsed, since startOutput does not reset it.
    const int type = m_codeline.type;
    switch (id) {
    case ScriptId::IfQrCode:
        return !m_qrLines.isEmpty();
    case ScriptId::IfQrBcd:
        return !m_qrLines.isEmpty() && first == QLatin1String("BCD");
    case ScriptId::IfQrBv01:
        return first == QLatin1String("BV01");
    case ScriptId::IfQrNv01:
        return first == QLatin1String("NV01");
    case ScriptId::IfSpc:
        return first == QLatin1String("SPC");
    case ScriptId::IfSpc0100:
        return m_qrLines.size() >= 2 && first == QLatin1String("SPC") && m_qrLines.at(1) == QLatin1String("0100");
    case ScriptId::IfSpc0200:
        return m_qrLines.size() >= 2 && first == QLatin1String("SPC") && m_qrLines.at(1) == QLatin1String("0200");
    case ScriptId::IfIban:
        return !m_currentIban.isEmpty();
    case ScriptId::IfText:
        return !m_currentText.isEmpty();
    case ScriptId::IfEsr16_9:
        return type == Codeline9_16;
    case ScriptId::IfEsr27_9:
        return type == Codeline9_27;
    case ScriptId::IfEsr16_9Plus:
        return type == Codeline9_16Plus;
    case ScriptId::IfEsr27_9Plus:
        return type == Codeline9_27Plus;
    case ScriptId::IfEsr15_5:
        return type == Codeline5_15;
    case ScriptId::IfEsr15_5Plus:
        return type == Codeline5_15Plus;
    case ScriptId::IfRed27_9:
        return type == CodelineRot9_27;
    case ScriptId::IfRed0_9:
        return type == CodelineRot9_0;
    case ScriptId::IfEuro27_9:
        return type == CodelineEuro;
    case ScriptId::IfEuro27_9Plus:
        return type == CodelineEuroPlus;
    case ScriptId::IfEuroPost:
        return type == CodelineEuroPost;
    case ScriptId::IfEuroBank:
        return type == CodelineEuroBank;
    case ScriptId::IfEsr16_9Euro:
        return type == CodelineEuro9_16;
    case ScriptId::IfEsr16_9EuroPlus:
        return type == CodelineEuro9_16Plus;
    case ScriptId::IfEsrEuroCreditPlus:
        return type == CodelineEuroGutschriftPlus;
    case ScriptId::IfEsrCheckOk:
        return checkCodeline(m_codeline);
    default:
        return false;
    }
}

// False only when an expression fails, which makes runProgram stop. An id that no branch handles
// is passed over as a success.
bool ParamEngine::executeCommand(const ScriptCommand& command)
{
    const quint16 id = command.id;
    switch (id) {
    case ScriptId::String:
        typeString(command.arg.toByteArray(), true);
        return true;
    case ScriptId::Eval: {
        QString result;
        QString message;
        if (!m_expressions->evaluate(command.arg.toByteArray(), &result, &m_lastError, &message)) {
            // The author needs the engine's words; a script may have put
            // scanned values among them, and those stay out.
            m_lastErrorForLog =
                QStringLiteral("EVAL %1 failed: %2")
                    .arg(logExcerpt(command.arg.toByteArray()), logExcerpt(m_expressions->withoutScannedText(message)));
            return false;
        }
        // Not folded, so that a tab or line break built by the expression is still typed.
        typeText(result, false);
        return true;
    }
    case ScriptId::BeginClipboard:
        m_clipboardMode = true;
        m_clipboardText.clear();
        return true;
    case ScriptId::CommitClipboard:
        commitClipboard(command.arg.toByteArray());
        return true;
    case ScriptId::Delay:
        emit emitKeyEvent(KeyTransmitter::KeyDelay, int(command.arg.toUInt()));
        return true;
    default:
        break;
    }
    if (id >= ScriptId::FullLine && id <= ScriptId::LineMiddleAt15_5)
        return executeCodelineCommand(id);
    if (id >= ScriptId::Speed100 && id <= ScriptId::Speed10) {
        // The speed ids must be consecutive and in the table's order: Speed100 is index 0 and
        // waits 10 ms per character, Speed10 has to be index 5 with 100 ms.
        m_charDelay = kSpeedDelaysMs[id - ScriptId::Speed100];
        m_charDelayOn = true;
        return true;
    }
    if (id >= ScriptId::Enter && id <= ScriptId::Space)
        return executeKeyCommand(id);
    return true;
}

// Ends the collecting in every case, even without a clipboard, so that later text is typed again.
void ParamEngine::commitClipboard(const QByteArray& mimeType)
{
    if (QClipboard* clipboard = systemClipboard()) {
        if (mimeType.isEmpty()) {
            clipboard->setText(m_clipboardText);
        } else {
            auto* data = new QMimeData;
            data->setData(QString::fromLatin1(mimeType), m_clipboardText.toUtf8());
            // The clipboard takes ownership of `data`, so it is not deleted here.
            clipboard->setMimeData(data);
        }
    }
    m_clipboardMode = false;
    m_clipboardText.clear();
}

// Each byte becomes the character with the same code, so bytes above 127 are kept as Latin-1
// letters.
void ParamEngine::typeString(const QByteArray& bytes, bool fold)
{
    typeText(QString::fromLatin1(bytes), fold);
}

// Each character goes out as its Unicode code point. Folded text is typed as
// text only (printableText); unfolded text, an expression's result, keeps the
// control characters the script put there, a CR/LF pair being one line break.
void ParamEngine::typeText(const QString& text, bool fold)
{
    if (m_clipboardMode) {
        // Collected text is added unfolded and without delays, whatever `fold` says.
        m_clipboardText += text;
        return;
    }
    // Converting to UCS-4 joins surrogate pairs into one code point; KeyTransmitter rejects single
    // surrogates.
    const QVector<uint> codePoints = (fold ? printableText(text) : text).toUcs4();
    for (int i = 0; i < codePoints.size(); ++i) {
        // "a\r\nb" is sent as a, CR, b; a line feed without a CR before it is sent itself.
        if (codePoints.at(i) == '\n' && i > 0 && codePoints.at(i - 1) == '\r')
            continue;
        emit emitKeyEvent(KeyTransmitter::KeyChar, int(codePoints.at(i)));
        if (m_charDelayOn)
            emit emitKeyEvent(KeyTransmitter::KeyDelay, m_charDelay);
    }
}

void ParamEngine::typeChar(char c)
{
    // The cast through uchar keeps codes above 127 positive: 0xE4 goes out as 228, where a signed
    // char would give -28, which KeyTransmitter refuses.
    if (m_clipboardMode)
        m_clipboardText += QLatin1Char(c);
    else
        emit emitKeyEvent(KeyTransmitter::KeyChar, int(uchar(c)));
}

// Pieces typed one after another with a Tab between them.
void ParamEngine::typePieces(const QList<QByteArray>& pieces)
{
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            // A Tab key press cannot reach the collected text, so the tab character is added there
            // instead.
            if (m_clipboardMode)
                typeChar('\t');
            else
                pressRelease(KeyTransmitter::Tab);
        }
        typeString(pieces.at(i), true);
    }
}

void ParamEngine::pressRelease(int keyCode)
{
    emit emitKeyEvent(KeyTransmitter::KeyPress, keyCode);
    emit emitKeyEvent(KeyTransmitter::KeyRelease, keyCode);
}
