// Side by side on the corpus: OpenCV's own stitcher (SCANS mode) against ours
// on the same frames, and ZBar alone and zxing-cpp alone against the
// recognizer's two-decoder QR reading on the stitched QR bills.

#include "Corpus.h"

#include "imaging/Preprocessor.h"
#include "imaging/Recognizer.h"
#include "imaging/Stitcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

// ZBar's C++ wrappers must come before zxing-cpp, whose headers define names
// they use.
#include <zbar.h>

#include <ZXing/ReadBarcode.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>

#include <cstdio>
#include <functional>

namespace {

constexpr quint16 kOverlapHPx = 200;
constexpr quint16 kOverlapVPx = 50;
constexpr double kNsPerMs = 1e6;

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

QByteArray zbarAlone(zbar::zbar_image_scanner_t* scanner, const ByteImage& image)
{
    zbar::zbar_image_t* z = zbar::zbar_image_create();
    zbar::zbar_image_set_format(z, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(z, image.width, image.height);
    zbar::zbar_image_set_data(z, image.data.constData(), image.data.size(), nullptr);
    QByteArray payload;
    if (zbar::zbar_scan_image(scanner, z) > 0) {
        const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(z);
        payload = QByteArray(zbar::zbar_symbol_get_data(s), int(zbar::zbar_symbol_get_data_length(s)));
    }
    zbar::zbar_image_destroy(z);
    return payload;
}

QByteArray zxingAlone(const ByteImage& image)
{
    const ZXing::ImageView view(reinterpret_cast<const uint8_t*>(image.data.constData()), image.width, image.height,
                                ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid())
        return {};
    const ZXing::ByteArray& bytes = r.bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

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
    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);

    Tally oursStitch, opencvStitch, zbarQr, zxingQr, bothQr;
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

        if (entry.kind() != "qr" || !stitched)
            continue;
        ByteImage image = ours.preview();
        image.invert(); // dark modules on white, as the classifier hands it on
        const QByteArray truth = entry.truth.value("text").toString().toUtf8();
        QByteArray got;
        zbarQr.add(true, timed([&] { got = zbarAlone(scanner, image); }));
        zbarQr.ok -= got != truth;
        zxingQr.add(true, timed([&] { got = zxingAlone(image); }));
        zxingQr.ok -= got != truth;
        bothQr.add(true, timed([&] { got = recognizer.readQr(image, nullptr); }));
        bothQr.ok -= got != truth;
    }
    zbar::zbar_image_scanner_destroy(scanner);

    printf("stitching (recordings of two or more frames; success = an image came out)\n");
    oursStitch.print("ours");
    opencvStitch.print("OpenCV Stitcher, SCANS");
    printf("QR reading on our stitched QR bills (success = payload equals the truth)\n");
    zbarQr.print("ZBar alone");
    zxingQr.print("zxing-cpp alone");
    bothQr.print("zxing-cpp, then ZBar (ours)");
    return 0;
}
