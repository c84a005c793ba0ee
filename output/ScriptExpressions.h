#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct CodelineRecord;
struct duk_hthread;

// The ECMAScript engine behind the "EVAL" command of output scripts, with the
// global functions through which expressions read the current scan result:
// qr, qrlc, bc, betr, refnr, p1, tnr, clrnr, esrtyp, iban, text. Global state
// an expression creates stays in the engine for later expressions.
class ScriptExpressions
{
public:
    ScriptExpressions();
    ~ScriptExpressions();
    ScriptExpressions(const ScriptExpressions&) = delete;
    ScriptExpressions& operator=(const ScriptExpressions&) = delete;

    // False when the engine could not be created.
    bool isReady() const { return m_ctx != nullptr; }

    // Compiles `expression` (Latin-1) as a program to check its syntax only.
    // On an error `error` gets the message for the script author.
    bool checkSyntax(const QByteArray& expression, QString* error);
    // Evaluates `expression` (Latin-1); `result` gets its value as text. A
    // result longer than kMaxResultBytes is refused. On a failure `error`
    // gets the text for the script author and `message` the engine's own.
    bool evaluate(const QByteArray& expression, QString* result, QString* error, QString* message = nullptr);

    // `text` with every word that occurs in a scanned value the expressions
    // can read (whole or as part of it, in any case) replaced by "…", so that
    // an engine message can be logged whatever a script put into it.
    QString withoutScannedText(const QString& text) const;

    // Typed out, a longer result would be hours of keys; it is no field of a slip.
    static constexpr int kMaxResultBytes = 64 * 1024;

    // The values the global functions return. The IBAN, the text and the QR
    // lines come from a scan: expressions see them as printable text only
    // (see printableText), so that whatever control character an expression
    // result holds was put there by the script itself.
    void setCodeline(const CodelineRecord& record);
    void setIban(const QByteArray& iban);
    void setText(const QByteArray& utf8);
    void setQrLines(const QStringList& lines);

private:
    static ScriptExpressions* self(duk_hthread* ctx);
    static int jsQr(duk_hthread* ctx);
    static int jsQrLineCount(duk_hthread* ctx);
    template <QByteArray ScriptExpressions::*Value> static int jsBytes(duk_hthread* ctx);
    static int jsCodelineType(duk_hthread* ctx);
    void installFunctions();

    duk_hthread* m_ctx = nullptr;
    QByteArray m_bc;
    QByteArray m_betr;
    QByteArray m_refnr;
    QByteArray m_p1;
    QByteArray m_tnr;
    QByteArray m_clrnr;
    int m_esrtyp = 0;
    QByteArray m_iban;
    QByteArray m_text;
    QStringList m_qrLines;
    size_t m_heapUsed = 0;
};
