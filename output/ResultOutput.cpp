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
    return QStringLiteral("(%1 characters)").arg(resultText.size());
}

// A script run's result: 1 or 2 the result's own failure, 3 or 4 no script
// loaded, 5 a broken configuration file.
template <typename OwnFailure> void reportRun(const ParamEngine& engine, int result, OwnFailure ownFailure)
{
    switch (result) {
    case 1:
    case 2:
        ownFailure();
        break;
    case 3:
    case 4:
        qWarning() << "no payment software selected";
        break;
    case 5:
        qCritical() << "invalid CCI file";
        // The expression engine's own message says what went wrong.
        qCritical().noquote() << engine.lastErrorForLog();
        break;
    default:
        break;
    }
}

void outputCodeline(ParamEngine& engine, const QString& resultText)
{
    reportRun(engine, engine.executeCodeline(resultText.toLatin1()),
              [&resultText] { qWarning().noquote() << "invalid code line" << lengthOnly(resultText); });
}

void outputIban(ParamEngine& engine, qint8 resultType, const QString& resultText)
{
    if (resultType < 0) {
        qWarning().noquote() << "invalid IBAN" << lengthOnly(resultText);
        return;
    }
    engine.executeIban(resultText.toLatin1());
}

void outputQrCode(ParamEngine& engine, const QString& resultText)
{
    reportRun(engine, engine.executeQrCode(resultText),
              [&engine] { qWarning().noquote() << engine.lastErrorForLog(); });
}

} // namespace

int loadSoftware(ParamEngine& engine, const QByteArray& name, const QByteArray& cciFilePath)
{
    const int result = engine.loadSoftware(name, cciFilePath);
    if (result == 2 || result == 5) {
        qCritical() << "invalid CCI file";
        if (result == 2)
            qCritical().noquote() << loadError(engine);
    } else if (result == 3 || result == 4) {
        qWarning().noquote() << QCoreApplication::translate(
                                    "AppCore",
                                    "Die Kreditorsoftware '%1' ist in der Konfigurationsdatei nicht vorhanden.")
                                    .arg(QString::fromLatin1(name));
    }
    return result;
}

QString loadError(const ParamEngine& engine)
{
    const QString section = QStringLiteral("[%1]").arg(QString::fromLatin1(engine.softwareName()));
    if (engine.lastErrorLine() <= 0)
        return section + ": " + engine.lastError();
    return QStringLiteral("%1 line %2: %3").arg(section).arg(engine.lastErrorLine()).arg(engine.lastError());
}

void run(ParamEngine& engine, qint8 resultType, const QString& resultText)
{
    switch (resultType) {
    case QrCodeSucc:
        outputQrCode(engine, resultText);
        break;
    case CodelineSucc:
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
    default:
        break;
    }
}

} // namespace ResultOutput
