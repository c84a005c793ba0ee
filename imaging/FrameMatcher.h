#pragma once

#include "imaging/SweepPath.h"

#include <QtGlobal>

#include <opencv2/core.hpp>

#include <vector>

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

// What matching frame k+1 against frame k gave: the best displacement per
// direction and every candidate that was verified, for choosing along the
// whole sweep.
struct PairMatch
{
    PairShift shift;
    PairCandidates right;
    PairCandidates left;
};

// Measures how the hand moved between two frames of a sweep: the squared
// difference of the new frame laid over the previous one at every
// displacement inside the search window, its best minima verified by how
// many pixels of the overlap differ.
class FrameMatcher
{
public:
    void setOverlap(quint16 hori, quint16 verti);
    void setMaxTrials(quint8 n) { m_maxTrials = n; }

    // Matches `cur` against `prev` in both horizontal directions. The newest
    // `cur` keeps its transform for the next pair, where it is `prev`: its
    // pixels must not change in place in between.
    PairShift correlate(const cv::Mat& prev, const cv::Mat& cur) const;
    PairMatch match(const cv::Mat& prev, const cv::Mat& cur) const;
    // Gives back the buffers, which grow with the frames.
    void releaseBuffers();

private:
    PairCandidates candidates(const cv::Mat& half, bool isRight, int dv, int dh, const cv::Mat& prev,
                              const cv::Mat& cur, float* score) const;
    void prepare(cv::Size size, int dv, int dh) const;
    void spectrumOf(const cv::Mat& frame, cv::Mat& spectrum) const;
    const cv::Mat& squaredDifferences(const cv::Mat& prev, const cv::Mat& cur, int dv, int dh) const;

    quint8 m_maxTrials = 4;
    quint16 m_overlapH = 48;
    quint16 m_overlapV = 48;

    // Buffers of the frame matching, kept from frame to frame while the
    // frame size and the search window stay (so are the transform's size and
    // the newest frame's spectrum).
    struct Scratch
    {
        cv::Size frameSize;
        int dv = -1;
        int dh = -1;
        cv::Mat frame; // the transform's input, zero outside the frame
        cv::Mat prevSpectrum, curSpectrum, product, correlation, sum, sqsum, cost;
        cv::Mat lastCur;             // the frame curSpectrum belongs to
        std::vector<int> wrappedCol; // per cost column: its column of the correlation
    };
    mutable Scratch m_scratch;
};
