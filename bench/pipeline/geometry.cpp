// The stitcher's geometry alone, against the truth of generated sweeps
// (scan_synth.py writes "bandWidth" and each frame's offset): the canvas
// width, and each frame pair's step next to the true one. No recognition, so
// a whole corpus takes seconds. With -v every sweep off by more than the
// tolerance is listed with its steps (chosen/true, vertical step after ':');
// with --save DIR each canvas is written as DIR/<recording>.png to look at.

#include "Corpus.h"

#include "imaging/ImageProcessor.h"
#include "imaging/Preprocessor.h"
#include "imaging/Stitcher.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidthTolerancePx = 4;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QStringList args = app.arguments();
    const bool verbose = args.removeAll("-v") > 0;
    QString saveDir;
    if (const int i = args.indexOf("--save"); i > 0 && i + 1 < args.size()) {
        saveDir = args.at(i + 1);
        args.erase(args.begin() + i, args.begin() + i + 2);
    }
    Preprocessor preprocessor;
    Stitcher stitcher;
    stitcher.setOverlap(ImageProcessor::kCoreOverlapHPx, ImageProcessor::kCoreOverlapVPx);
    int scored = 0, within = 0, pairs = 0, pairsRight = 0;
    std::vector<double> errors;
    for (const CorpusEntry& entry : loadCorpus(corpusDir(args))) {
        if (!entry.truth.contains("offsets") || entry.kind() == "qr")
            continue;
        preprocessor.resetStats();
        stitcher.start();
        for (ByteImage frame : recordingFrames(entry.path)) {
            preprocessor.preprocess(frame);
            stitcher.addImage(frame);
        }
        const bool ok = stitcher.finish();
        const ByteImage canvas = stitcher.preview();
        if (ok && !saveDir.isEmpty())
            canvas.toQImage(false, false).save(saveDir + '/' + entry.path.section('/', -1) + ".png");
        const QString widthKey = entry.truth.contains("printWidth") ? "printWidth" : "bandWidth";
        const int error = ok ? canvas.width - entry.truth.value(widthKey).toInt() : 100000;
        ++scored;
        within += std::abs(error) <= kWidthTolerancePx;
        errors.push_back(std::abs(error));
        const QJsonArray offsets = entry.truth.value("offsets").toArray();
        const std::vector<StripStep>& steps = stitcher.lastSteps();
        QString line;
        for (int k = 1; ok && k < offsets.size() && k < int(steps.size()); ++k) {
            const QJsonArray a = offsets[k - 1].toArray(), b = offsets[k].toArray();
            const int trueWidth = std::abs(b[0].toInt() - a[0].toInt());
            const int trueStep = b[1].toInt() - a[1].toInt();
            ++pairs;
            pairsRight += std::abs(steps[k].width - trueWidth) <= 1;
            line += QString(" %1/%2:%3/%4").arg(steps[k].width).arg(trueWidth).arg(steps[k].step).arg(trueStep);
        }
        if (verbose && std::abs(error) > kWidthTolerancePx) {
            printf("%s %s %s err %+d:%s\n", qPrintable(entry.path.section('/', -1)),
                   qPrintable(entry.truth.value("direction").toString()), ok && stitcher.lastForward() ? "fwd" : "back",
                   error, qPrintable(line));
        }
    }
    printf("canvas width within +-%d px: %d / %d (%.1f %%), |error| p50 %.0f px, p95 %.0f px\n", kWidthTolerancePx,
           within, scored, 100.0 * within / std::max(1, scored), percentile(errors, 0.5), percentile(errors, 0.95));
    printf("pair steps within 1 px: %d / %d (%.1f %%)\n", pairsRight, pairs, 100.0 * pairsRight / std::max(1, pairs));
    return 0;
}
