#pragma once

#include "imaging/ByteImage.h"
#include "imaging/CanvasLimits.h"
#include "imaging/FrameMatcher.h"
#include "imaging/SweepPath.h"

#include <QByteArray>
#include <QObject>
#include <QRect>

#include <opencv2/core.hpp>

#include <vector>

class Recognizer;

// Width of the strip pasted for one frame and its vertical step from the
// previous frame.
struct StripStep
{
    qint16 width = 0;
    qint16 step = 0;
};

// The canvas the frames so far need when they are pasted in one direction:
// frame 0 goes to row `top`, `drift` is where the latest frame lies below the
// canvas's top edge once it has been moved down for frames above frame 0.
struct CanvasExtent
{
    int width = 0;
    int height = 0;
    int top = 0;
    int drift = 0;
    int rows = 0;

    void begin(int cols, int frameRows);
    void add(const StripStep& step);
    bool fits() const;
};

// Pastes the overlapping frames of one handheld scan into one image.
// Correlation runs as each frame arrives so that only choosing the sweep's
// path, pasting and straightening remain when the scan ends; frames as high
// as a QR bill's also have the canvas so far read for a QR code, which then
// ends the scan as a code in its first frame does. The frames are
// kept until then, since a pair's displacement is only settled by its
// neighbours; a frame that shows what the one before it showed (the hand at
// rest) is not kept but counts towards the scan's pixels, and a scan stops
// being collected as soon as its canvas cannot fit or its frames pass a few
// canvases of pixels. Lives on the processor thread and is only called with
// the processor's mutex held.
class Stitcher : public QObject
{
    Q_OBJECT
public:
    explicit Stitcher(QObject* parent = nullptr);
    ~Stitcher() override;

    // Every frame of a scan is matched against the one before it and the
    // moving ones are kept until the scan ends; more pixels than a few
    // canvases, kept or at rest, mean a hand that moved too little for too
    // long (or a peer sending the same frame over and over), and the scan
    // ends before more are matched.
    static constexpr qint64 kMaxScanPixels = 4LL * CanvasLimits::kMaxWidthPx * CanvasLimits::kMaxHeightPx;

    void start();
    bool addImage(const ByteImage& image);
    // Skip: the caller has already read the last frame for a QR code and
    // leaves the canvas to its own decoders.
    enum class LastFrameQr { Check, Skip };
    bool finish(LastFrameQr lastFrameQr = LastFrameQr::Check);
    void abort();
    bool isCollecting() const { return m_collecting; }
    ByteImage preview() const { return m_preview; }
    QByteArray qrPayload(QRect* rect = nullptr) const;

    void setOverlap(quint16 hori, quint16 verti);
    void setMaxTrials(quint8 n) { m_matcher.setMaxTrials(n); }
    void setAlgorithm(const QByteArray& name);
    quint8 algorithm() const { return m_algorithm; }
    void setRecognizer(Recognizer* recognizer) { m_recognizer = recognizer; }
    // Whether the scan is to be read for QR codes at all; when not, no frame
    // or canvas gets a QR pass here.
    void setFindQr(bool on) { m_findQr = on; }
    // The caller's first QR decoder has read the next frame before it was
    // preprocessed and found nothing: the QR check of that frame runs only the
    // second decoder. Cleared by that frame and by start().
    void setFirstFrameReadRaw(bool read) { m_firstFrameReadRaw = read; }

    // Matches `cur` against `prev` in both horizontal directions.
    PairShift correlate(const cv::Mat& prev, const cv::Mat& cur) const;
    // The strips of the last successful stitch (first entry: frame 0), and
    // its direction; kept until the next scan starts.
    const std::vector<StripStep>& lastSteps() const { return m_lastSteps; }
    bool lastForward() const { return m_lastForward; }

public slots:
    void onAddImage(const ByteImage& image);

signals:
    void sigPreview(ByteImage image);
    void sigResultAvailable();

private:
    bool checkQr(bool secondDecoderOnly = false);
    bool checkCanvasQr();
    bool stitchCanvas(cv::Mat& canvas, std::vector<StripStep>& steps, bool& forward) const;
    void reset();
    void dropBlankEnds();
    bool chooseDirection() const;
    std::vector<StripStep> sweepSteps(bool forward) const;
    void combine(int top, cv::Mat& canvas, bool forward, const std::vector<StripStep>& steps) const;
    void dewarp(cv::Mat& canvas, const std::vector<StripStep>& steps, int top, bool forward) const;

    FrameMatcher m_matcher;
    std::vector<cv::Mat> m_frames;
    std::vector<bool> m_blank; // per frame: blank paper (or only its noise)
    std::vector<PairMatch> m_pairs;
    qint64 m_scanPixels = 0; // of every frame offered in this scan, kept or at rest
    std::vector<StripStep> m_lastSteps;
    bool m_lastForward = true;
    CanvasExtent m_forward;
    CanvasExtent m_backward;
    ByteImage m_preview;
    QByteArray m_qrPayload;
    QRect m_qrRect{QPoint(0, 0), QPoint(-1, -1)};
    bool m_collecting = false;
    quint8 m_algorithm = 0;
    Recognizer* m_recognizer = nullptr;
    bool m_firstFrameReadRaw = false;
    bool m_findQr = true;
};
