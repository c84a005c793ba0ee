#pragma once

#include "output/Codeline.h"
#include "output/ScriptProgram.h"

#include <QObject>
#include <QStringList>

#include <memory>

class ScriptExpressions;
struct CciEntry;

// Runs the output script of the selected financial software for each scan
// result and turns it into key events (typed by KeyTransmitter through a
// queued connection) and clipboard contents. Lives on the main thread.
class ParamEngine : public QObject
{
    Q_OBJECT
public:
    explicit ParamEngine(QObject* parent = nullptr);
    // Runs "EVAL" on `expressions`, which may outlive this engine or serve
    // others too: its globals and the scan values last set stay with it.
    explicit ParamEngine(std::shared_ptr<ScriptExpressions> expressions, QObject* parent = nullptr);
    ~ParamEngine() override;

    // What loading a software's script gave; the numbers are the ones the
    // application has always reported.
    enum class LoadResult : int {
        Loaded = 0,
        ScriptInvalid = 2, // a line or the structure does not compile
        SectionEmpty = 3,
        SectionMissing = 4,
        FileMissing = 5,
        FileInvalid = 6, // the file cannot be read or does not parse; lastError() says why
    };
    // What running the script for a code line gave.
    enum class CodelineResult : int {
        Typed = 0,
        UnknownLayout = 1,
        CheckDigitWrong = 2,
        NoScript = 3,
        RunFailed = 5,
    };
    // What running the script for a QR code, an IBAN or a text gave.
    enum class OutputResult : int {
        Done = 0,
        Failed = 2, // for a QR code also: no QR section, or an empty text
        NoScript = 3,
    };

    LoadResult loadSoftware(const QByteArray& name, const QByteArray& cciFilePath);
    // The same from the entries of a whole configuration file already parsed.
    LoadResult loadSoftware(const QByteArray& name, const QList<CciEntry>& cciEntries);
    CodelineResult executeCodeline(const QByteArray& text);
    OutputResult executeIban(const QByteArray& iban);
    OutputResult executeQrCode(const QString& text);
    OutputResult executeText(const QString& text);
    // Puts `text` on the clipboard and pastes it; without `viaClipboard` it is
    // typed instead.
    void executePlainText(const QString& text, bool viaClipboard);

    QString lastError() const { return m_lastError; }
    // lastError() as the log may hold it: an expression's failure names the
    // expression and the engine's message with every word of the scanned
    // data in it hidden (a script may quote a value, such as a payee's name).
    QString lastErrorForLog() const { return m_lastErrorForLog.isEmpty() ? m_lastError : m_lastErrorForLog; }
    // The configuration-file line of the last load error, 0 when it has none.
    int lastErrorLine() const { return m_lastErrorLine; }
    QByteArray softwareName() const { return m_softwareName; }
    const ScriptProgram& program() const { return m_program; }

signals:
    // kind as KeyTransmitter::KeyEventKind; the load of a KeyChar is a Unicode
    // code point.
    void emitKeyEvent(int kind, int load);

private:
    void warnAboutEncoding(const ScriptCommand& command) const;
    void startOutput();
    bool runProgram(const ScriptProgram& commands);
    bool conditionHolds(quint16 id) const;
    bool executeCommand(const ScriptCommand& command);
    bool executeCodelineCommand(quint16 id);
    bool executeKeyCommand(quint16 id);
    void commitClipboard(const QByteArray& mimeType);
    void typeString(const QByteArray& bytes, bool fold);
    void typeText(const QString& text, bool fold);
    void typeChar(char c);
    void typePieces(const QList<QByteArray>& pieces);
    void pressRelease(int keyCode);

    std::shared_ptr<ScriptExpressions> m_expressions;
    CodelineRecord m_codeline;
    QByteArray m_softwareName;
    int m_charDelay = 0;
    bool m_charDelayOn = false;
    bool m_clipboardMode = false;
    QString m_clipboardText;
    QString m_lastError;
    QString m_lastErrorForLog;
    int m_lastErrorLine = 0;
    QStringList m_qrLines;
    QByteArray m_currentIban;
    QString m_currentText;
    ScriptProgram m_program;
};
