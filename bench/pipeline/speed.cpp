// Per-frame cost of the pipeline while the user scans (preprocessing and
// correlation of each 320 x 96 frame with the core's overlap of 200 x 50) and
// the cost of pasting and straightening at the end, on the corpus's
// code-line recordings.

#include "Corpus.h"
#include "bench/BenchClock.h"

#include "imaging/ImageProcessor.h"

#include "imaging/Preprocessor.h"
#include "imaging/Stitcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr quint16 kOverlapHPx = ImageProcessor::kCoreOverlapHPx;
constexpr quint16 kOverlapVPx = ImageProcessor::kCoreOverlapVPx;
constexpr int kFrameWidthPx = 320;
constexpr int kFrameHeightPx = 96;
constexpr double kNsPerMs = 1e6;

// CPU time of the whole process (OpenCV's worker threads included): on a busy
// machine the wall time mostly measures the other processes.
using bench::processCpuMs;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Preprocessor preprocessor;
    Stitcher stitcher;
    stitcher.setOverlap(kOverlapHPx, kOverlapVPx);
    std::vector<double> frameMs, frameCpuMs, finishMs;
    QElapsedTimer timer;
    for (const CorpusEntry& entry : loadCorpus(corpusDir(app.arguments()))) {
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
    return 0;
}
