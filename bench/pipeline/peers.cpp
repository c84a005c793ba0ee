// Side by side on the corpus: OpenCV's own stitcher (SCANS mode) against ours
// on the same frames, and ZBar alone and zxing-cpp alone against the
// recognizer's two-decoder QR reading on the stitched QR bills.

#include "Corpus.h"

#include "imaging/ImageProcessor.h"

#include "imaging/Preprocessor.h"
#include "imaging/Recognizer.h"
#include "imaging/Stitcher.h"
#include "imaging/ZxingAdapter.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr quint16 kOverlapHPx = ImageProcessor::kCoreOverlapHPx;
constexpr quint16 kOverlapVPx = ImageProcessor::kCoreOverlapVPx;
constexpr double kNsPerMs = 1e6;
constexpr int kWidthTolerancePx = 4;

// Whether a stitched width is the true one: that of the frames that show
// print, or (a stitcher that keeps the blank ends) of all frames.
bool widthRight(int width, const QJsonObject& truth)
{
    for (const char* key : {"printWidth", "bandWidth"}) {
        if (truth.contains(key) && std::abs(width - truth.value(key).toInt()) <= kWidthTolerancePx)
            return true;
    }
    return false;
}

struct Tally
{
    int ok = 0;
    int total = 0;
    std::vector<double> ms;
    void add(bool success, double elapsedMs)
    {
        ok += success;
        ++total;
        ms.push_back(elapsedMs);
    }
    void print(const char* name) const
    {
        printf("  %-26s %3d / %3d  median %8.2f ms  p95 %8.2f ms\n", name, ok, total, percentile(ms, 0.5),
               percentile(ms, 0.95));
    }
};

double timed(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / kNsPerMs;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Preprocessor preprocessor;
    Stitcher ours;
    ours.setOverlap(kOverlapHPx, kOverlapVPx);
    cv::Ptr<cv::Stitcher> opencv = cv::Stitcher::create(cv::Stitcher::SCANS);
    Recognizer recognizer(nullptr, QCoreApplication::applicationDirPath().toUtf8());

    Tally oursStitch, opencvStitch, zbarQr, zxingQr, bothQr;
    // Sweeps with a known geometry (not QR bills, read from one frame).
    Tally oursWidth, opencvWidth;
    for (const CorpusEntry& entry : loadCorpus(corpusDir(app.arguments()))) {
        const std::vector<ByteImage> frames = recordingFrames(entry.path);
        if (frames.size() < 2)
            continue;
        bool stitched = false;
        const double oursMs = timed([&] {
            preprocessor.resetStats();
            ours.start();
            for (ByteImage frame : frames) {
                preprocessor.preprocess(frame);
                ours.addImage(frame);
            }
            stitched = ours.finish();
        });
        oursStitch.add(stitched, oursMs);

        std::vector<cv::Mat> colour;
        for (ByteImage frame : frames) {
            cv::Mat grey, bgr;
            frame.toMat(grey, false);
            cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
            colour.push_back(bgr);
        }
        cv::Mat pano;
        cv::Stitcher::Status status = cv::Stitcher::ERR_NEED_MORE_IMGS;
        const double opencvMs = timed([&] {
            try {
                status = opencv->stitch(colour, pano);
            } catch (const cv::Exception&) {
                status = cv::Stitcher::ERR_CAMERA_PARAMS_ADJUST_FAIL;
            }
        });
        opencvStitch.add(status == cv::Stitcher::OK, opencvMs);
        if (entry.truth.contains("bandWidth") && entry.kind() != "qr") {
            oursWidth.add(stitched && widthRight(ours.preview().width, entry.truth), oursMs);
            opencvWidth.add(status == cv::Stitcher::OK && widthRight(pano.cols, entry.truth), opencvMs);
        }

        if (entry.kind() != "qr" || !stitched)
            continue;
        ByteImage image = ours.preview();
        image.invert(); // dark modules on white, as the classifier hands it on
        const QByteArray truth = entry.truth.value("text").toString().toUtf8();
        QByteArray got;
        // Each of the recognizer's two decoders on its own, as it runs them.
        zbarQr.add(true, timed([&] { got = recognizer.readQrWithZbar(image, nullptr); }));
        zbarQr.ok -= got != truth;
        zxingQr.add(true, timed([&] {
                        got = ZxingAdapter(image).readQr(ZxingAdapter::Binarizer::GlobalHistogram, false, nullptr);
                    }));
        zxingQr.ok -= got != truth;
        bothQr.add(true, timed([&] { got = recognizer.readQr(image, nullptr); }));
        bothQr.ok -= got != truth;
    }

    printf("stitching (recordings of two or more frames; success = an image came out)\n");
    oursStitch.print("ours");
    opencvStitch.print("OpenCV Stitcher, SCANS");
    if (oursWidth.total > 0) {
        printf("canvas width within %d px of the truth (sweeps with a known geometry)\n", kWidthTolerancePx);
        oursWidth.print("ours");
        opencvWidth.print("OpenCV Stitcher, SCANS");
    }
    printf("QR reading on our stitched QR bills (success = payload equals the truth)\n");
    zbarQr.print("ZBar alone");
    zxingQr.print("zxing-cpp alone");
    bothQr.print("zxing-cpp, then ZBar (ours)");
    return 0;
}
