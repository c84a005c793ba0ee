#pragma once

#include "output/ParamEngine.h"

#include <QByteArray>
#include <QString>

// The output step of a scan result: which script run a result code asks for,
// and what a failed run or load reports to the log. Shared by the application
// and the command-line reader, so that both run a script the same way.
namespace ResultOutput {

// Result codes of a scan (the user interface's `ScanResult`).
enum : qint8 {
    ScanOperationError = 0,
    QrCodeSucc = 1,
    CodelineSucc = 2,
    CodelineFail = -2,
    IbanSucc = 3,
    IbanFail = -3,
    BarcodeSucc = 4,
    TextSucc = 5,
};

// Loads the script of software `name` and logs what went wrong.
ParamEngine::LoadResult loadSoftware(ParamEngine& engine, const QByteArray& name, const QByteArray& cciFilePath);
// Why the last load failed with ScriptInvalid, for the log and the user: the
// section, the configuration-file line and the interpreter's message.
QString loadError(const ParamEngine& engine);
// Runs the script for a result; any other code runs nothing.
void run(ParamEngine& engine, qint8 resultType, const QString& resultText);

} // namespace ResultOutput
