// A whole output script loaded from a configuration file and run on a scan
// result: a code line, a QR code, an IBAN or a text.
#include "FuzzCheck.h"
#include "FuzzScripts.h"

#include "output/CciFile.h"
#include "output/ParamEngine.h"
#include "output/ScriptExpressions.h"

#include <memory>

// The first byte chooses the kind of result; the scanned text follows, up to
// a 0x1E byte, then the script, one command per line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8 * 1024)
        return 0;
    const QByteArray input = FuzzCheck::bytes(data + 1, size - 1);
    const int split = input.indexOf('\x1e');
    if (split < 0)
        return 0;
    const QByteArray scanned = input.left(split);
    const QByteArray script = input.mid(split + 1);
    if (FuzzScripts::mayRunLong(script))
        return 0;

    // Each input gets a new interpreter on an expression engine in the state a
    // new one has, with the scan values of earlier inputs cleared
    // (FuzzScripts::mayChangeState).
    static std::shared_ptr<ScriptExpressions> expressions;
    if (!expressions)
        expressions = std::make_shared<ScriptExpressions>();
    expressions->setCodeline(CodelineRecord());
    expressions->setIban(QByteArray());
    expressions->setText(QByteArray());
    expressions->setQrLines(QStringList());

    QList<CciEntry> file;
    parseCciText("[KREDITOR]\nKred1=Fuzz\n[Fuzz]\n" + script, file);
    ParamEngine engine(expressions);
    const ParamEngine::LoadResult loaded = engine.loadSoftware("Fuzz", file);
    if (loaded != ParamEngine::LoadResult::Loaded)
        return 0;
    bool changesState = false;
    for (const ScriptCommand& command : engine.program()) {
        if (command.id == ScriptId::Eval && FuzzScripts::mayChangeState(command.arg.toByteArray()))
            changesState = true;
    }
    switch (data[0] % 4) {
    case 0: {
        const int result = int(engine.executeCodeline(scanned));
        FuzzCheck::require(result >= 0 && result <= 5, "code-line result outside its range");
        break;
    }
    case 1:
        engine.executeQrCode(QString::fromUtf8(scanned));
        break;
    case 2:
        engine.executeIban(scanned);
        break;
    default:
        engine.executeText(QString::fromUtf8(scanned));
        break;
    }
    if (changesState)
        expressions.reset();
    return 0;
}
