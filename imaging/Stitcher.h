#pragma once

#include "imaging/ByteImage.h"
#include "imaging/CanvasLimits.h"
#include "imaging/SweepPath.h"

#include <QByteArray>
#include <QObject>
#include <QRect>

#include <opencv2/core.hpp>

#include <vector>

class Recognizer;

// Displacement of frame k+1 relative to frame k, measured once among the
// displacements >= 0 (right) and once among those <= 0 (left). Pixel (u, v)
// of frame k+1 shows what pixel (u + dx, v + dy) of frame k shows.
struct PairShift
{
    int dxRight = 0;
    float scoreRight = 0.0f;
    int dxLeft = 0;
    float scoreLeft = 0.0f;
    int dyRight = 0;
    int dyLeft = 0;
};

// A position in the match-cost matrix with its (negated) cost.
struct MatchCandidate
{
    int x = 0;
    int y = 0;
    double value = 0.0;
};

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

// What matching frame k+1 against frame k gave: the best displacement per
// direction and every candidate that was verified, for choosing along the
// whole sweep.
struct PairMatch
{
    PairShift shift;
    PairCandidates right;
    PairCandidates left;
};

// Pastes the overlapping frames of one handheld scan into one image.
// Correlation runs as each frame arrives so that only choosing the sweep's
// path, pasting and straightening remain when the scan ends. The frames are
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
    bool finish();
    void abort();
    bool isCollecting() const { return m_collecting; }
    ByteImage preview() const { return m_preview; }
    QByteArray qrPayload(QRect* rect = nullptr) const;

    void setOverlap(quint16 hori, quint16 verti);
    void setMaxTrials(quint8 n) { m_maxTrials = n; }
    void setAlgorithm(const QByteArray& name);
    quint8 algorithm() const { return m_algorithm; }
    void setRecognizer(Recognizer* recognizer) { m_recognizer = recognizer; }
    // The caller's first QR decoder has read the next frame before it was
    // preprocessed and found nothing: the QR check of that frame runs only the
    // second decoder. Cleared by that frame and by start().
    void setFirstFrameReadRaw(bool read) { m_firstFrameReadRaw = read; }

    // Matches `cur` against `prev` in both horizontal directions.
    PairShift correlate(const cv::Mat& prev, const cv::Mat& cur) const;
    PairMatch match(const cv::Mat& prev, const cv::Mat& cur) const;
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
    PairCandidates candidates(const cv::Mat& half, bool isRight, int dv, int dh, const cv::Mat& prev,
                              const cv::Mat& cur, float* score) const;
    cv::Mat squaredDifferences(const cv::Mat& image, const cv::Mat& templ) const;
    bool checkQr(bool secondDecoderOnly = false);
    void reset();
    void dropBlankEnds();
    bool chooseDirection() const;
    std::vector<StripStep> sweepSteps(bool forward) const;
    void combine(int top, cv::Mat& canvas, bool forward, const std::vector<StripStep>& steps) const;
    void dewarp(cv::Mat& canvas, const std::vector<StripStep>& steps, int top, bool forward) const;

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
    quint8 m_maxTrials = 4;
    quint16 m_overlapH = 48;
    quint16 m_overlapV = 48;
    quint8 m_algorithm = 0;
    Recognizer* m_recognizer = nullptr;
    bool m_firstFrameReadRaw = false;

    // Buffers of the frame matching, kept from frame to frame.
    struct Scratch
    {
        cv::Mat image, templ, imageSpectrum, templSpectrum, product, correlation, sum, sqsum;
    };
    mutable Scratch m_scratch;
};
