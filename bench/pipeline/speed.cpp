// Per-frame cost of the pipeline while the user scans (preprocessing and
// correlation of each 320 x 96 frame with the core's overlap of 200 x 50) and
// the cost of pasting and straightening at the end, on the corpus's
// code-line recordings; then what each frame costs the processor as the
// application runs it (QR checks of the first frames included), for the
// usual frames and for the taller frames of QR bills, whose worst frame must
// stay well inside the device's frame interval.

#include "Corpus.h"
#include "bench/BenchClock.h"

#include "imaging/ImageProcessor.h"

#include "imaging/Preprocessor.h"
#include "imaging/Stitcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>

#include <algorithm>
#include <cstdio>

namespace {

constexpr quint16 kOverlapHPx = ImageProcessor::kCoreOverlapHPx;
constexpr quint16 kOverlapVPx = ImageProcessor::kCoreOverlapVPx;
constexpr int kFrameWidthPx = 320;
constexpr int kFrameHeightPx = 96;
constexpr double kNsPerMs = 1e6;
// The device sends a frame every 33 ms while the hand moves.
constexpr double kFrameIntervalMs = 33.0;
// Frames of a code line or an IBAN are at most this high; QR bills come in
// frames about as high as they are wide.
constexpr int kMaxLineFrameHeightPx = 128;

// CPU time of the whole process (OpenCV's worker threads included): on a busy
// machine the wall time mostly measures the other processes.
using bench::processCpuMs;

struct FrameCosts
{
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
};

// Every recording through an ImageProcessor with the core's settings, each
// frame handed to it directly on this thread and timed, grouped by the size
// of the recording's frames.
void processorFrameCosts(const QList<CorpusEntry>& corpus)
{
    ImageProcessor processor;
    if (!processor.hasRecognizer()) {
        printf("processor per frame: no OCR data, skipped\n");
        return;
    }
    processor.applyCoreSettings(false, false);
    QMap<QString, FrameCosts> costs;
    for (const CorpusEntry& entry : corpus) {
        const std::vector<ByteImage> frames = recordingFrames(entry.path);
        if (frames.empty())
            continue;
        const bool usual = frames[0].width == kFrameWidthPx && frames[0].height == kFrameHeightPx;
        const bool tall = frames[0].height > kMaxLineFrameHeightPx;
        FrameCosts& c = costs[usual  ? QStringLiteral("320 x 96")
                              : tall ? QStringLiteral("QR-sized")
                                     : QStringLiteral("other sizes")];
        processor.onScanStartStop(true);
        for (const ByteImage& frame : frames) {
            const double wall = bench::wallMs();
            const double cpu = processCpuMs();
            processor.onFrame(frame);
            c.cpuMs.push_back(processCpuMs() - cpu);
            c.wallMs.push_back(bench::wallMs() - wall);
        }
        processor.onScanStartStop(false);
    }
    for (auto it = costs.cbegin(); it != costs.cend(); ++it) {
        const FrameCosts& c = it.value();
        const double worst = *std::max_element(c.wallMs.begin(), c.wallMs.end());
        const double worstCpu = *std::max_element(c.cpuMs.begin(), c.cpuMs.end());
        printf("processor per frame, %s (%zu frames): wall median %.2f ms, p95 %.2f ms, worst %.2f ms "
               "(%.2f of the %.0f ms interval); CPU median %.2f ms, worst %.2f ms\n",
               qPrintable(it.key()), c.wallMs.size(), percentile(c.wallMs, 0.5), percentile(c.wallMs, 0.95), worst,
               worst / kFrameIntervalMs, kFrameIntervalMs, percentile(c.cpuMs, 0.5), worstCpu);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Preprocessor preprocessor;
    Stitcher stitcher;
    stitcher.setOverlap(kOverlapHPx, kOverlapVPx);
    std::vector<double> frameMs, frameCpuMs, finishMs;
    QElapsedTimer timer;
    qInstallMessageHandler(criticalOnlyLog);
    const QList<CorpusEntry> corpus = loadCorpus(corpusDir(app.arguments()));
    for (const CorpusEntry& entry : corpus) {
        const std::vector<ByteImage> frames = recordingFrames(entry.path);
        if (frames.empty() || frames[0].width != kFrameWidthPx || frames[0].height != kFrameHeightPx)
            continue;
        preprocessor.resetStats();
        stitcher.start();
        for (const ByteImage& raw : frames) {
            const double cpu = processCpuMs();
            timer.start();
            ByteImage frame = raw;
            preprocessor.preprocess(frame);
            stitcher.addImage(frame);
            frameMs.push_back(timer.nsecsElapsed() / kNsPerMs);
            frameCpuMs.push_back(processCpuMs() - cpu);
        }
        timer.start();
        stitcher.finish();
        finishMs.push_back(timer.nsecsElapsed() / kNsPerMs);
    }
    printf("frames: %zu of %d x %d, overlap %d x %d\n", frameMs.size(), kFrameWidthPx, kFrameHeightPx, kOverlapHPx,
           kOverlapVPx);
    printf("per frame (preprocess + correlate): median %.2f ms, p95 %.2f ms\n", percentile(frameMs, 0.5),
           percentile(frameMs, 0.95));
    printf("per frame, process CPU time: median %.2f ms, p95 %.2f ms\n", percentile(frameCpuMs, 0.5),
           percentile(frameCpuMs, 0.95));
    printf("scan end (paste + straighten), %zu scans: median %.2f ms, p95 %.2f ms\n", finishMs.size(),
           percentile(finishMs, 0.5), percentile(finishMs, 0.95));
    processorFrameCosts(corpus);
    return 0;
}
