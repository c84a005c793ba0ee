// Reads every recording of the corpus through the application's chain (as
// zettik-scan does) and compares the reported result with the truth: the
// share read correctly per kind, the false accepts (a result reported as valid
// that differs from the truth) and the end-of-scan latency. Where the truth
// holds the sweep's geometry ("bandWidth"), the stitcher's canvas width is
// scored against it as well.

#include "Corpus.h"
#include "app/ScanRunner.h"

#include "imaging/ImageProcessor.h"
#include "imaging/Preprocessor.h"
#include "imaging/Stitcher.h"
#include "output/Codeline.h"

#include <QCoreApplication>
#include <QMap>

#include <cstdio>
#include <cstdlib>

namespace {

struct KindStats
{
    int total = 0;
    int correct = 0;
    std::vector<double> latencyMs;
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

// The canvas width the stitcher gives for a recording, stitched with the
// pipeline's own preprocessing and overlap; -1 without an image.
int stitchedWidth(Preprocessor& preprocessor, Stitcher& stitcher, const QString& path)
{
    preprocessor.resetStats();
    stitcher.start();
    for (ByteImage frame : recordingFrames(path)) {
        preprocessor.preprocess(frame);
        stitcher.addImage(frame);
    }
    return stitcher.finish() ? stitcher.preview().width : -1;
}

// Blanks don't count. A code line is compared as the output side sees it,
// normalised: a missing final ">" or "+" blank is restored there, so a read
// without them types the same fields.
QString comparable(const QString& kind, QString s)
{
    if (kind == "codeline")
        s = QString::fromLatin1(normalizeCodeline(s.toLatin1()));
    return s.remove(' ');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(criticalOnlyLog);
    const QList<CorpusEntry> corpus = loadCorpus(corpusDir(app.arguments()));
    if (corpus.isEmpty()) {
        fprintf(stderr, "no recordings with truth files found\n");
        return 1;
    }
    ScanRunner runner;
    Preprocessor preprocessor;
    Stitcher stitcher;
    stitcher.setOverlap(ImageProcessor::kCoreOverlapHPx, ImageProcessor::kCoreOverlapVPx);
    QMap<QString, KindStats> stats;
    QMap<QString, WidthStats> widths;
    int falseAccepts = 0;
    QStringList misses;
    for (const CorpusEntry& entry : corpus) {
        const ScanOutcome outcome = runner.run(entry.path);
        const QString expected = entry.truth.value("resultName").toString();
        const QString got = resultCodeName(outcome.code);
        const QString text = outcome.chosenText();
        const bool correct =
            expected.isEmpty() ? outcome.code <= 0
                               : got == expected && comparable(entry.kind(), text) ==
                                                        comparable(entry.kind(), entry.truth.value("text").toString());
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
            const int width = stitchedWidth(preprocessor, stitcher, entry.path);
            const int error = width - entry.truth.value(widthKey).toInt();
            WidthStats& w = widths[entry.kind()];
            ++w.scored;
            w.within += width >= 0 && std::abs(error) <= kWidthTolerancePx;
            w.absErrorPx.push_back(width >= 0 ? std::abs(error) : 1e6);
            widthNote =
                width < 0 ? QString(", no canvas") : QString(", width %1%2").arg(error >= 0 ? "+" : "").arg(error);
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
