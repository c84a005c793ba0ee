// A whole output script loaded from a configuration file and run on a scan
// result: a code line, a QR code, an IBAN or a text.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "FuzzScripts.h"

#include "output/ParamEngine.h"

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

    const QString path =
        FuzzFiles::write(QStringLiteral("ZkPenConfig.cci"), "[KREDITOR]\nKred1=Fuzz\n[Fuzz]\n" + script);
    ParamEngine engine;
    const ParamEngine::LoadResult loaded = engine.loadSoftware("Fuzz", path.toUtf8());
    if (loaded != ParamEngine::LoadResult::Loaded)
        return 0;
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
    return 0;
}
