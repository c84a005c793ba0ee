// The expressions of "EVAL": the syntax check and the evaluation, with the
// global functions that read the scan result. Every input starts from a
// fresh engine state (FuzzScripts::mayChangeState).
#include "FuzzCheck.h"
#include "FuzzScripts.h"

#include "output/Codeline.h"
#include "output/ScriptExpressions.h"

#include <memory>

// Up to 512 bytes of expression; a line "\n" and what follows are the scanned
// text that the functions qr(), text() and iban() return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzCheck::bytes(data, size);
    const int newline = input.indexOf('\n');
    const QByteArray expression = newline < 0 ? input : input.left(newline);
    const QByteArray scanned = newline < 0 ? QByteArray() : input.mid(newline + 1);
    if (expression.size() > FuzzScripts::kMaxExpressionBytes || scanned.size() > 4096 ||
        FuzzScripts::mayRunLong(expression))
        return 0;

    static std::unique_ptr<ScriptExpressions> engine;
    if (!engine)
        engine = std::make_unique<ScriptExpressions>();
    FuzzCheck::require(engine->isReady(), "the engine did not start");
    CodelineRecord record;
    parseCodeline(record, scanned);
    engine->setCodeline(record);
    engine->setIban(scanned.left(34));
    engine->setText(scanned);
    engine->setQrLines(QString::fromUtf8(scanned).split(QLatin1Char('\n')));

    QString syntaxError;
    const bool syntaxOk = engine->checkSyntax(expression, &syntaxError);
    FuzzCheck::require(syntaxOk || !syntaxError.isEmpty(), "a syntax error without a message");
    QString result;
    QString error;
    QString message;
    const bool ok = engine->evaluate(expression, &result, &error, &message);
    FuzzCheck::require(ok || !error.isEmpty(), "a failed evaluation without a message");
    FuzzCheck::require(result.toUtf8().size() <= ScriptExpressions::kMaxResultBytes, "a result beyond the bound");
    // What the log gets of a failure holds no scanned line, whatever the
    // expression threw.
    if (!ok) {
        const QString logged = engine->withoutScannedText(message);
        for (const QString& line : QString::fromUtf8(scanned).split(QLatin1Char('\n'))) {
            if (line.size() >= 4 && !line.contains(QChar(0x2026)))
                FuzzCheck::require(!logged.contains(line, Qt::CaseInsensitive), "a scanned line in the log text");
        }
    }
    // An expression that does not compile cannot have run (nor changed the
    // engine).
    if (!syntaxOk)
        FuzzCheck::require(!ok, "an expression ran that failed the syntax check");
    else if (FuzzScripts::mayChangeState(expression))
        engine.reset();
    return 0;
}
