/*
 * Rebuilds a recording's canvas and times the single engine call its result needs, as a lower
 * bound to set the pipeline's latency against.
 */
#include "Floor.h"

#include "Corpus.h"
#include "bench/BenchClock.h"

#include "imaging/Preprocessor.h"
#include "imaging/Recognizer.h"
#include "imaging/Stitcher.h"

#include <algorithm>
#include <functional>

namespace {

double fastestMs(const std::function<void()>& call)
{
    double best = 1e9;
    for (int i = 0; i < kFloorRuns; ++i) {
        const double start = bench::wallMs();
        call();
        best = std::min(best, bench::wallMs() - start);
    }
    return best;
}

} // namespace

ByteImage stitchedCanvas(Preprocessor& preprocessor, Stitcher& stitcher, const QString& path)
{
    // Clears what the previous recording left, as callers reuse both objects.
    preprocessor.resetStats();
    stitcher.start();
    for (ByteImage frame : recordingFrames(path)) {
        preprocessor.preprocess(frame);
        stitcher.addImage(frame);
    }
    return stitcher.finish() ? stitcher.preview() : ByteImage();
}

double floorMs(Recognizer& recognizer, const QString& kind, const ScanItem& item, const ByteImage& canvas)
{
    if (kind == "codeline")
        return fastestMs([&] { recognizer.readCodeline(item.image, true, false); });
    if (kind == "iban")
        return fastestMs([&] { recognizer.readText(item.image, true); });
    // The accuracy benchmark skips negative floors, so -1 keeps the scan out of the ratio.
    if (kind != "qr" || canvas.isEmpty())
        return -1;
    // invert works in place and canvas is const, hence the copy, made outside the timed call.
    ByteImage darkOnWhite = canvas; // as the classifier hands it to the decoders
    darkOnWhite.invert();
    return fastestMs([&] { recognizer.readQrWithZxing(darkOnWhite, nullptr); });
}
