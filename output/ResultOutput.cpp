/*
 * Passes a scan result to the matching run of the script engine and turns the outcome into log
 * messages. run() chooses by result code, and one helper per kind of result calls the engine.
 * Loading a script is a separate step that comes first: without a script, a code line or QR code
 * only logs a warning.
 */
#include "output/ResultOutput.h"

#include "output/ParamEngine.h"

#include <QCoreApplication>
#include <QDebug>

namespace ResultOutput {

namespace {

// What was read from a slip is a payer's data and stays out of the log: a
// report names its kind and its length only.
QString lengthOnly(const QString& resultText)
{
    // size() counts UTF-16 units, so a character beyond the BMP counts as two.
    return QStringLiteral("(%1 characters)").arg(resultText.size());
}

// A script that is missing or failed: the result itself was fine.
void reportNoScript()
{
    qWarning() << "no payment software selected";
}

void outputCodeline(ParamEngine& engine, const QString& resultText)
{
    using R = ParamEngine::CodelineResult;
    switch (engine.executeCodeline(resultText.toLatin1())) {
    case R::UnknownLayout:
    case R::CheckDigitWrong:
        qWarning().noquote() << "invalid code line" << lengthOnly(resultText);
        break;
    case R::NoScript:
        reportNoScript();
        break;
    case R::RunFailed:
        qCritical() << "invalid CCI file";
        // The expression engine's own message says what went wrong.
        qCritical().noquote() << engine.lastErrorForLog();
        break;
    case R::Typed:
        break;
    }
}

void outputIban(ParamEngine& engine, qint8 resultType, const QString& resultText)
{
    // IbanFail is the negative code that run() sends here; such text is logged and never reaches
    // the script.
    if (resultType < 0) {
        qWarning().noquote() << "invalid IBAN" << lengthOnly(resultText);
        return;
    }
    engine.executeIban(resultText.toLatin1());
}

void outputQrCode(ParamEngine& engine, const QString& resultText)
{
    using R = ParamEngine::OutputResult;
    switch (engine.executeQrCode(resultText)) {
    case R::Failed:
        qWarning().noquote() << engine.lastErrorForLog();
        break;
    case R::NoScript:
        reportNoScript();
        break;
    case R::Done:
        break;
    }
}

} // namespace

ParamEngine::LoadResult loadSoftware(ParamEngine& engine, const QByteArray& name, const QByteArray& cciFilePath)
{
    using R = ParamEngine::LoadResult;
    // The outcome is logged here and also returned unchanged, so the caller can still react to it.
    const R result = engine.loadSoftware(name, cciFilePath);
    switch (result) {
    case R::ScriptInvalid:
        qCritical() << "invalid CCI file";
        qCritical().noquote() << loadError(engine);
        break;
    case R::FileMissing:
        qCritical() << "invalid CCI file";
        break;
    case R::FileInvalid:
        qCritical() << "invalid CCI file";
        qCritical().noquote() << engine.lastError();
        break;
    case R::SectionEmpty:
    case R::SectionMissing:
        // The context and the German source text are the key to the translation; changing either
        // loses it. The name is filled in after the lookup for the same reason.
        qWarning().noquote() << QCoreApplication::translate(
                                    "AppCore",
                                    "Die Kreditorsoftware '%1' ist in der Konfigurationsdatei nicht vorhanden.")
                                    .arg(QString::fromLatin1(name));
        break;
    case R::Loaded:
        break;
    }
    return result;
}

QString loadError(const ParamEngine& engine)
{
    const QString section = QStringLiteral("[%1]").arg(QString::fromLatin1(engine.softwareName()));
    if (engine.lastErrorLine() <= 0)
        return section + ": " + engine.lastError();
    // The message is filled in last, so a "%1" within it is not taken for a placeholder.
    return QStringLiteral("%1 line %2: %3").arg(section).arg(engine.lastErrorLine()).arg(engine.lastError());
}

void run(ParamEngine& engine, qint8 resultType, const QString& resultText)
{
    switch (resultType) {
    case QrCodeSucc:
        outputQrCode(engine, resultText);
        break;
    case CodelineSucc:
    // A failed code line takes the same way as a good one: what executeCodeline() returns, not the
    // scan's code, decides what is logged.
    case CodelineFail:
        outputCodeline(engine, resultText);
        break;
    case IbanSucc:
    case IbanFail:
        outputIban(engine, resultType, resultText);
        break;
    case TextSucc:
        engine.executeText(resultText);
        break;
    // BarcodeSucc and ScanOperationError end here too, without a log entry.
    default:
        break;
    }
}

} // namespace ResultOutput
