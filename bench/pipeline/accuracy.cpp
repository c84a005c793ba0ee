// Reads every recording of the corpus through the application's chain (as
// zettik-scan does) and compares the reported result with the truth: the
// share read correctly per kind, the false accepts (a result reported as valid
// that differs from the truth) and the end-of-scan latency.

#include "Corpus.h"
#include "ScanRunner.h"

#include <QCoreApplication>
#include <QMap>

#include <cstdio>

namespace {

struct KindStats
{
    int total = 0;
    int correct = 0;
    std::vector<double> latencyMs;
};

QString compact(QString s)
{
    return s.remove(' ');
}

void quietLog(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type >= QtCriticalMsg)
        fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietLog);
    const QList<CorpusEntry> corpus = loadCorpus(corpusDir(app.arguments()));
    if (corpus.isEmpty()) {
        fprintf(stderr, "no recordings with truth files found\n");
        return 1;
    }
    ScanRunner runner;
    QMap<QString, KindStats> stats;
    int falseAccepts = 0;
    QStringList misses;
    for (const CorpusEntry& entry : corpus) {
        const ScanOutcome outcome = runner.run(entry.path);
        const QString expected = entry.truth.value("resultName").toString();
        const QString got = resultCodeName(outcome.code);
        const QString text = outcome.chosenText();
        const bool correct = expected.isEmpty()
                                 ? outcome.code <= 0
                                 : got == expected && compact(text) == compact(entry.truth.value("text").toString());
        if (outcome.code > 0 && !correct)
            ++falseAccepts;
        KindStats& s = stats[entry.kind()];
        ++s.total;
        s.correct += correct;
        s.latencyMs.push_back(outcome.recognitionMs);
        if (!correct) {
            misses << QString("  %1 (layout %2, %3): %4 %5")
                          .arg(entry.path.section('/', -1), entry.truth.value("layout").toVariant().toString(),
                               entry.truth.value("direction").toString(), got, text.left(60));
        }
    }
    printf("%-9s %6s %8s %8s %12s %12s\n", "kind", "scans", "correct", "share", "latency p50", "latency p95");
    for (auto it = stats.cbegin(); it != stats.cend(); ++it) {
        const KindStats& s = it.value();
        printf("%-9s %6d %8d %7.1f%% %9.1f ms %9.1f ms\n", qPrintable(it.key()), s.total, s.correct,
               100.0 * s.correct / s.total, percentile(s.latencyMs, 0.5), percentile(s.latencyMs, 0.95));
    }
    printf("false accepts: %d\n", falseAccepts);
    if (!misses.isEmpty())
        printf("not read as the truth:\n%s\n", qPrintable(misses.join('\n')));
    return 0;
}
