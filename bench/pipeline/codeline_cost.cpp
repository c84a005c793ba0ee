// What reading a code line costs inside the pipeline, against the tesseract
// command-line tool reading the same cut lines with the same "codeline" data:
//   bench_codeline_cost [corpus-folder] [--cuts FOLDER]
// Every code-line recording goes through the processor (on this thread); the
// processor's code-line read hook times everything done to the line once it
// is cut (every reader and check) in this thread's CPU time and writes the
// cut as a PNG. The tool then reads all cuts in one process from a list file
// (--psm 7); its start-up is taken out by subtracting a run over the first
// cut alone. Both sides run single-threaded: the processor's engines always
// do, the tool gets OMP_THREAD_LIMIT=1.

#include "Corpus.h"
#include "bench/BenchClock.h"

#include "imaging/CodelineReader.h"
#include "imaging/ImageProcessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>

extern char** environ;

namespace {

constexpr int kStartupRuns = 3;

struct Cut
{
    QString png;
    QByteArray truth;
    QByteArray read;
    bool valid = false;
    int readers = 0;
    double cpuMs = 0;
};

using bench::threadCpuMs;
using bench::wallMs;

QByteArray compact(QByteArray text)
{
    return text.replace(' ', "").replace('\n', "");
}

struct ToolRun
{
    bool ok = false;
    double cpuMs = 0; // user + system of the tool's process
    double wallMs = 0;
    QList<QByteArray> pages; // the text read from each listed image
};

ToolRun runTool(const QString& tessdata, const QStringList& images, const QString& work)
{
    ToolRun run;
    const QString list = work + "/list.txt";
    QFile listFile(list);
    if (!listFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return run;
    listFile.write(images.join('\n').toUtf8() + '\n');
    listFile.close();
    const QString outBase = work + "/tool";
    const QList<QByteArray> args{"tesseract",
                                 list.toUtf8(),
                                 outBase.toUtf8(),
                                 "--tessdata-dir",
                                 tessdata.toUtf8(),
                                 "-l",
                                 "codeline",
                                 "--oem",
                                 "3",
                                 "--psm",
                                 "7",
                                 "-c",
                                 "textord_heavy_nr=0"};
    std::vector<char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const double start = wallMs();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "tesseract", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.wallMs = wallMs() - start;
    run.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    QFile out(outBase + ".txt");
    if (!out.open(QIODevice::ReadOnly))
        return run;
    run.pages = out.readAll().split('\f');
    run.ok = true;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(criticalOnlyLog);
    QStringList args = app.arguments();
    QString cutsDir = app.applicationDirPath() + "/../codeline-cuts";
    const int cutsAt = args.indexOf("--cuts");
    if (cutsAt > 0 && cutsAt + 1 < args.size()) {
        cutsDir = args[cutsAt + 1];
        args.erase(args.begin() + cutsAt, args.begin() + cutsAt + 2);
    }
    const QString corpus = corpusDir(args);
    cutsDir = QDir(cutsDir).absoluteFilePath(QDir(corpus).dirName());
    QDir().mkpath(cutsDir);
    const QString tessdata = app.applicationDirPath() + "/tessdata";

    ImageProcessor processor;
    if (!processor.hasRecognizer()) {
        fprintf(stderr, "no OCR data in %s\n", qPrintable(tessdata));
        return 1;
    }
    // As the application core sets it up (and zettik-scan reads).
    processor.applyCoreSettings(false, false);
    processor.setFinds(true, true, true, false);

    std::vector<Cut> cuts;
    QByteArray truth;
    QString name;
    processor.setCodelineReadHook([&](const ByteImage& line, const ImageProcessor::CodelineRead& read) {
        const double start = threadCpuMs();
        const CodelineReading reading = read();
        Cut cut{cutsDir + "/" + name + ".png", truth, reading.text, reading.valid, reading.readers,
                threadCpuMs() - start};
        if (line.toQImage(false, false).convertToFormat(QImage::Format_Grayscale8).save(cut.png, "PNG"))
            cuts.push_back(cut);
        return reading;
    });

    int scans = 0;
    for (const CorpusEntry& entry : loadCorpus(corpus)) {
        if (entry.kind() != "codeline")
            continue;
        ++scans;
        truth = entry.truth.value("text").toString().toLatin1();
        name = QFileInfo(entry.path).completeBaseName();
        processor.onScanStartStop(true);
        for (const ByteImage& frame : recordingFrames(entry.path))
            processor.onFrame(frame);
        processor.onScanStartStop(false);
    }
    if (cuts.size() < 2) {
        fprintf(stderr, "fewer than two code lines were cut (of %d code-line scans in %s)\n", scans,
                qPrintable(corpus));
        return 1;
    }

    std::vector<double> ms;
    int pipelineRight = 0;
    QMap<int, int> readersRun;
    QStringList images;
    for (const Cut& c : cuts) {
        ++readersRun[c.readers];
        ms.push_back(c.cpuMs);
        pipelineRight += c.valid && compact(c.read) == compact(c.truth);
        images << c.png;
    }
    const double pipelineMean = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());

    // The tool's start-up (and its read of the first cut) is what a run over
    // the first cut alone costs; the least of a few runs, as start-up only
    // gets slower under load.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    const QString work = cutsDir + "/tool";
    QDir().mkpath(work);
    ToolRun startup;
    for (int i = 0; i < kStartupRuns; ++i) {
        const ToolRun one = runTool(tessdata, images.mid(0, 1), work);
        if (!one.ok) {
            fprintf(stderr, "the tesseract command-line tool did not run\n");
            return 1;
        }
        if (!startup.ok || one.cpuMs < startup.cpuMs)
            startup = one;
    }
    const ToolRun all = runTool(tessdata, images, work);
    if (!all.ok) {
        fprintf(stderr, "the tesseract command-line tool did not run over the list\n");
        return 1;
    }
    const double lines = double(cuts.size() - 1);
    const double toolCpu = (all.cpuMs - startup.cpuMs) / lines;
    const double toolWall = (all.wallMs - startup.wallMs) / lines;
    int toolRight = 0;
    for (size_t i = 0; i < cuts.size() && int(i) < all.pages.size(); ++i)
        toolRight += compact(all.pages[int(i)]) == compact(cuts[i].truth);

    printf("corpus %s: %d code-line scans, %zu lines cut (PNG in %s)\n", qPrintable(corpus), scans, cuts.size(),
           qPrintable(cutsDir));
    printf("pipeline, every read and check after the cut (thread CPU time, engines single-threaded):\n");
    printf("  per line: mean %.2f ms, median %.2f ms, p95 %.2f ms; read as the truth %d / %zu\n", pipelineMean,
           percentile(ms, 0.5), percentile(ms, 0.95), pipelineRight, cuts.size());
    printf("  readers run per line (glyph by glyph, whole line, general engine):");
    for (auto it = readersRun.cbegin(); it != readersRun.cend(); ++it)
        printf(" %d: %d lines;", it.key(), it.value());
    printf("\n");
    printf("tesseract tool, one process, --psm 7 --oem 3 -l codeline -c textord_heavy_nr=0 (as the pipeline's "
           "engine), OMP_THREAD_LIMIT=1:\n");
    printf("  start-up + first cut %.1f ms CPU; all %zu cuts %.1f ms CPU, %.1f ms wall\n", startup.cpuMs, cuts.size(),
           all.cpuMs, all.wallMs);
    printf("  per line (start-up subtracted): %.2f ms CPU, %.2f ms wall; read as the truth %d / %zu\n", toolCpu,
           toolWall, toolRight, cuts.size());
    printf("ratio pipeline / tool (mean CPU per line): %.2f\n", pipelineMean / toolCpu);
    return 0;
}
