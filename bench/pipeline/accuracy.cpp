// Reads every recording of the corpus through the application's chain (as
// zettik-scan does) and compares the reported result with the truth: the
// share read correctly per kind, the false accepts (a result reported as valid
// that differs from the truth) and the end-of-scan latency. Where the truth
// holds the sweep's geometry ("bandWidth"), the stitcher's canvas width is
// scored against it as well. With --floor, each scan read right also gets
// its floor: the one engine call its result needs on the same image, timed
// alone with an engine of its own (the code-line engine over the cut line,
// the general engine over the cut behind an IBAN's label, the first QR
// decoder over the stitched canvas).

#include "Corpus.h"
#include "Floor.h"
#include "app/ScanRunner.h"

#include "imaging/ImageProcessor.h"
#include "imaging/Preprocessor.h"
#include "imaging/Recognizer.h"
#include "imaging/Stitcher.h"

#include <QCoreApplication>
#include <QMap>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct KindStats
{
    int total = 0;
    int correct = 0;
    std::vector<double> latencyMs;
    std::vector<double> floorPaired; // the latencies of the scans that got a floor
};

// A canvas this close to the true width has every glyph; a glyph pitch is
// 13 px or more.
constexpr int kWidthTolerancePx = 4;

struct WidthStats
{
    int scored = 0;
    int within = 0;
    std::vector<double> absErrorPx;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(criticalOnlyLog);
    QStringList args = app.arguments();
    const bool withFloor = args.removeAll(QStringLiteral("--floor")) > 0;
    const QList<CorpusEntry> corpus = loadCorpus(corpusDir(args));
    if (corpus.isEmpty()) {
        fprintf(stderr, "no recordings with truth files found\n");
        return 1;
    }
    ScanRunner runner;
    Preprocessor preprocessor;
    Stitcher stitcher;
    stitcher.setOverlap(ImageProcessor::kCoreOverlapHPx, ImageProcessor::kCoreOverlapVPx);
    std::unique_ptr<Recognizer> floorEngine(withFloor ? new Recognizer : nullptr);
    QMap<QString, KindStats> stats;
    QMap<QString, std::vector<double>> floors; // of each scan read right
    QMap<QString, WidthStats> widths;
    int falseAccepts = 0;
    QStringList misses;
    for (const CorpusEntry& entry : corpus) {
        const ScanOutcome outcome = runner.run(entry.path);
        const QString expected = entry.truth.value("resultName").toString();
        const QString got = resultCodeName(outcome.code);
        const QString text = outcome.chosenText();
        const bool correct = expected.isEmpty() ? outcome.code <= 0 : got == expected && readsAsTruth(entry, text);
        if (outcome.code > 0 && !correct)
            ++falseAccepts;
        KindStats& s = stats[entry.kind()];
        ++s.total;
        s.correct += correct;
        s.latencyMs.push_back(outcome.recognitionMs);
        QString widthNote;
        // The frames from the first to the last that show print: a sweep's
        // frames over blank paper say nothing about its motion.
        const QString widthKey = entry.truth.contains("printWidth") ? "printWidth" : "bandWidth";
        if (entry.truth.contains(widthKey) && entry.kind() != "qr") {
            const ByteImage canvas = stitchedCanvas(preprocessor, stitcher, entry.path);
            const int width = canvas.isEmpty() ? -1 : canvas.width;
            const int error = width - entry.truth.value(widthKey).toInt();
            WidthStats& w = widths[entry.kind()];
            ++w.scored;
            w.within += width >= 0 && std::abs(error) <= kWidthTolerancePx;
            w.absErrorPx.push_back(width >= 0 ? std::abs(error) : 1e6);
            widthNote =
                width < 0 ? QString(", no canvas") : QString(", width %1%2").arg(error >= 0 ? "+" : "").arg(error);
        }
        if (floorEngine && correct && outcome.chosenItem()) {
            const double floor =
                floorMs(*floorEngine, entry.kind(), *outcome.chosenItem(),
                        entry.kind() == "qr" ? stitchedCanvas(preprocessor, stitcher, entry.path) : ByteImage());
            if (floor >= 0) {
                floors[entry.kind()].push_back(floor);
                stats[entry.kind()].floorPaired.push_back(outcome.recognitionMs);
            }
        }
        if (!correct) {
            misses << QString("  %1 (layout %2, %3): %4 %5")
                          .arg(entry.path.section('/', -1), entry.truth.value("layout").toVariant().toString(),
                               entry.truth.value("direction").toString() + widthNote, got, text.left(60));
        }
    }
    printf("%-9s %6s %8s %8s %12s %12s\n", "kind", "scans", "correct", "share", "latency p50", "latency p95");
    for (auto it = stats.cbegin(); it != stats.cend(); ++it) {
        const KindStats& s = it.value();
        printf("%-9s %6d %8d %7.1f%% %9.1f ms %9.1f ms\n", qPrintable(it.key()), s.total, s.correct,
               100.0 * s.correct / s.total, percentile(s.latencyMs, 0.5), percentile(s.latencyMs, 0.95));
    }
    printf("false accepts: %d\n", falseAccepts);
    if (!floors.isEmpty()) {
        printf("floor (wall time, fastest of %d runs), over the scans read right:\n", kFloorRuns);
        for (auto it = floors.cbegin(); it != floors.cend(); ++it) {
            const double end = percentile(stats[it.key()].floorPaired, 0.5);
            const double floor = percentile(it.value(), 0.5);
            printf("  %-9s %4zu scans: end of scan p50 %.1f ms, floor p50 %.1f ms (p95 %.1f ms), ratio %.2f\n",
                   qPrintable(it.key()), it.value().size(), end, floor, percentile(it.value(), 0.95),
                   floor > 0 ? end / floor : 0.0);
        }
    }
    if (!widths.isEmpty()) {
        // QR bills are read from single frames and left out.
        printf("canvas width within +-%d px of the truth:\n", kWidthTolerancePx);
        int scored = 0, within = 0;
        for (auto it = widths.cbegin(); it != widths.cend(); ++it) {
            const WidthStats& w = it.value();
            scored += w.scored;
            within += w.within;
            printf("  %-9s %4d / %4d (%5.1f%%)  |error| p50 %.0f px, p95 %.0f px\n", qPrintable(it.key()), w.within,
                   w.scored, 100.0 * w.within / w.scored, percentile(w.absErrorPx, 0.5),
                   percentile(w.absErrorPx, 0.95));
        }
        printf("  %-9s %4d / %4d (%5.1f%%)\n", "all", within, scored, 100.0 * within / scored);
    }
    if (!misses.isEmpty())
        printf("not read as the truth:\n%s\n", qPrintable(misses.join('\n')));
    return 0;
}
