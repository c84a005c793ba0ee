#pragma once

#include "imaging/ByteImage.h"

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

// Pastes the overlapping frames of one handheld scan into one image.
// Correlation runs as each frame arrives so that only pasting and
// straightening remain when the scan ends. Lives on the processor thread and
// is only called with the processor's mutex held.
class Stitcher : public QObject
{
    Q_OBJECT
public:
    explicit Stitcher(QObject* parent = nullptr);
    ~Stitcher() override;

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

    // Matches `cur` against `prev` in both horizontal directions.
    PairShift correlate(const cv::Mat& prev, const cv::Mat& cur) const;

public slots:
    void onAddImage(ByteImage image);

signals:
    void sigPreview(ByteImage image);
    void sigResultAvailable();

private:
    PairShift bestShift(const cv::Mat& half, bool isRight, int dv, int dh, const cv::Mat& prev, const cv::Mat& cur,
                        PairShift shift) const;
    cv::Mat squaredDifferences(const cv::Mat& image, const cv::Mat& templ) const;
    bool checkQr();
    void reset();
    void combine(int top, cv::Mat& canvas, bool forward, const std::vector<StripStep>& steps) const;
    void dewarp(cv::Mat& canvas, const std::vector<StripStep>& steps, int top, bool forward) const;

    std::vector<cv::Mat> m_frames;
    std::vector<PairShift> m_shifts;
    ByteImage m_preview;
    QByteArray m_qrPayload;
    QRect m_qrRect{QPoint(0, 0), QPoint(-1, -1)};
    bool m_collecting = false;
    quint8 m_maxTrials = 4;
    quint16 m_overlapH = 48;
    quint16 m_overlapV = 48;
    quint8 m_algorithm = 0;
    Recognizer* m_recognizer = nullptr;

    // Buffers of the frame matching, kept from frame to frame.
    struct Scratch
    {
        cv::Mat image, templ, imageSpectrum, templSpectrum, product, correlation, sum, sqsum;
    };
    mutable Scratch m_scratch;
};
