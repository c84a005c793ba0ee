#include "imaging/FrameMatcher.h"

#include <QDebug>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Side of the square blanked around a found minimum so that the next round
// finds a different match (radius 12).
constexpr int kSuppressRadiusPx = 12;
// The least overlap, in each direction, that a match may have.
constexpr int kMinOverlapWidthPercent = 25;
constexpr int kMinOverlapHeightPercent = 50;
// Candidates verified per direction for choosing along the sweep: enough to
// hold the neighbours a glyph pitch or two away in a run of equal glyphs,
// which rank low when the longer displacement lays more of the frame over
// the zero padding (six missed two pitches at a step of 153 px).
constexpr int kSweepCandidates = 10;
// The value of an ink pixel in a binary frame.
constexpr int kInkValue = 255;
// How cur laid over prev at (dx, dy) agrees: the share of the overlap's
// pixels that differ (the verification of a match), the differing pixels per
// ink pixel of both parts (what the sweep compares: unlike the share it does
// not favour sparse print or small overlaps) and the share of ink.
struct Overlap
{
    double ratio = 1.0;
    float mismatch = 1.0f;
    double inkShare = 0.0;
};

Overlap overlapOf(const cv::Mat& prev, const cv::Mat& cur, int dx, int dy)
{
    Overlap o;
    const int w = prev.cols - std::abs(dx);
    const int h = prev.rows - std::abs(dy);
    // A sliver of overlap agrees by chance; no hand moves a frame that far
    // between two camera frames.
    if (w <= 0 || h <= 0 || w * 100 < prev.cols * kMinOverlapWidthPercent ||
        h * 100 < prev.rows * kMinOverlapHeightPercent)
        return o;
    const cv::Mat a = prev(cv::Rect(std::max(dx, 0), std::max(dy, 0), w, h));
    const cv::Mat b = cur(cv::Rect(std::max(-dx, 0), std::max(-dy, 0), w, h));
    cv::Mat diff;
    cv::bitwise_xor(a, b, diff);
    const int differing = cv::countNonZero(diff);
    const int ink = cv::countNonZero(a) + cv::countNonZero(b);
    o.ratio = double(differing) / double(w * h);
    o.mismatch = ink > 0 ? float(double(differing) / double(ink)) : 0.0f;
    o.inkShare = double(ink) / double(2 * w * h);
    return o;
}

} // namespace

void FrameMatcher::setOverlap(quint16 hori, quint16 verti)
{
    m_overlapH = hori;
    m_overlapV = verti;
}

void FrameMatcher::releaseBuffers()
{
    m_scratch = Scratch();
}

// Sets the buffers up for frames of `size` and a search window of dv x dh;
// they are kept while neither changes, so a sweep allocates once.
void FrameMatcher::prepare(cv::Size size, int dv, int dh) const
{
    Scratch& b = m_scratch;
    if (b.frameSize == size && b.dv == dv && b.dh == dh)
        return;
    b = Scratch();
    b.frameSize = size;
    b.dv = dv;
    b.dh = dh;
    // A circular correlation of this size holds every displacement of the
    // window apart from its wrapped neighbours: two frames overlap only at
    // displacements below their size.
    b.frame = cv::Mat::zeros(cv::getOptimalDFTSize(size.height + dv), cv::getOptimalDFTSize(size.width + dh), CV_32F);
    b.cost.create(2 * dv + 1, 2 * dh + 1, CV_32F);
    b.wrappedCol.resize(size_t(2) * size_t(dh) + 1);
    for (int x = 0; x <= 2 * dh; ++x)
        b.wrappedCol[size_t(x)] = (x - dh + b.frame.cols) % b.frame.cols;
}

// The spectrum of a frame laid at the origin of the zeroed transform buffer,
// with ink counted as 1.
void FrameMatcher::spectrumOf(const cv::Mat& frame, cv::Mat& spectrum) const
{
    Scratch& b = m_scratch;
    frame.convertTo(b.frame(cv::Rect(0, 0, frame.cols, frame.rows)), CV_32F, 1.0 / kInkValue);
    cv::dft(b.frame, spectrum, 0, frame.rows);
}

// The squared difference of `cur` laid over `prev` at every displacement
// (dx, dy) of the search window, in the layout matchTemplate's TM_SQDIFF
// gives for `prev` padded by the window: row dy + dv, column dx + dh. It
// comes from a circular cross-correlation by discrete Fourier transform in
// single precision and the window sums of squares. Both frames lie at the
// origin of the same buffer, so a frame's spectrum serves twice: as the new
// frame of one pair and as the previous frame of the next. The sums are
// whole counts of differing pixels for binary frames (the rounding removes
// the transform's error, a small fraction of a pixel), scaled back to the
// squared differences of the 8-bit values; grey frames are compared to the
// nearest whole pixel's worth.
const cv::Mat& FrameMatcher::squaredDifferences(const cv::Mat& prev, const cv::Mat& cur, int dv, int dh) const
{
    prepare(prev.size(), dv, dh);
    Scratch& b = m_scratch;
    if (!b.lastCur.empty() && prev.data == b.lastCur.data && prev.step == b.lastCur.step)
        std::swap(b.prevSpectrum, b.curSpectrum);
    else
        spectrumOf(prev, b.prevSpectrum);
    spectrumOf(cur, b.curSpectrum);
    // A shallow copy keeps the frame's memory from being reused for another
    // frame while its spectrum is kept.
    b.lastCur = cur;
    cv::mulSpectrums(b.prevSpectrum, b.curSpectrum, b.product, 0, true);
    cv::dft(b.product, b.correlation, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);

    cv::integral(prev, b.sum, b.sqsum, CV_32S, CV_64F);
    const double scale = 1.0 / (double(kInkValue) * kInkValue);
    const double curSq = cv::norm(cur, cv::NORM_L2SQR) * scale;
    const int rows = prev.rows, cols = prev.cols;
    for (int y = 0; y <= 2 * dv; ++y) {
        const int dy = y - dv;
        const double* top = b.sqsum.ptr<double>(std::max(0, dy));
        const double* bottom = b.sqsum.ptr<double>(std::min(rows, rows + dy));
        const float* corr = b.correlation.ptr<float>((dy + b.correlation.rows) % b.correlation.rows);
        float* row = b.cost.ptr<float>(y);
        for (int x = 0; x <= 2 * dh; ++x) {
            const int dx = x - dh;
            const int left = std::max(0, dx), right = std::min(cols, cols + dx);
            const double windowSq = (bottom[right] - bottom[left] - top[right] + top[left]) * scale;
            const double pixels = std::round(windowSq + curSq - 2.0 * corr[b.wrappedCol[size_t(x)]]);
            row[x] = float(std::max(0.0, pixels) * kInkValue * kInkValue);
        }
    }
    return b.cost;
}

PairShift FrameMatcher::correlate(const cv::Mat& prev, const cv::Mat& cur) const
{
    return match(prev, cur).shift;
}

PairMatch FrameMatcher::match(const cv::Mat& prev, const cv::Mat& cur) const
{
    PairMatch pair;
    if (prev.size() != cur.size() || prev.empty()) {
        qCritical() << "%%% Stitcher::correlate error: images don't have equal size";
        pair.right.candidates.push_back({});
        pair.left.candidates.push_back({});
        return pair;
    }
    const int dv = std::min(prev.rows, int(m_overlapV));
    const int dh = std::min(prev.cols, int(m_overlapH));
    const cv::Mat& cost = squaredDifferences(prev, cur, dv, dh);

    pair.right = candidates(cost.colRange(dh, 2 * dh + 1), true, dv, dh, prev, cur, &pair.shift.scoreRight);
    pair.left = candidates(cost.colRange(0, dh + 1), false, dv, dh, prev, cur, &pair.shift.scoreLeft);
    pair.shift.dxRight = pair.right.candidates.front().dx;
    pair.shift.dyRight = pair.right.candidates.front().dy;
    pair.shift.dxLeft = pair.left.candidates.front().dx;
    pair.shift.dyLeft = pair.left.candidates.front().dy;
    return pair;
}

// The best displacement of one half of the cost matrix first (the smallest
// squared difference, or of the first `maxTrials` the one whose overlap
// differs least), then the further candidates the sweep may choose instead.
PairCandidates FrameMatcher::candidates(const cv::Mat& half, bool isRight, int dv, int dh, const cv::Mat& prev,
                                        const cv::Mat& cur, float* score) const
{
    cv::Mat work = half.clone();
    std::vector<MatchCandidate> candidates;
    double firstMax = 0.0;
    const int trials = std::max(int(m_maxTrials), kSweepCandidates);
    for (int trial = 0; trial < trials; ++trial) {
        double minVal = 0.0, maxVal = 0.0;
        cv::Point minLoc, maxLoc;
        cv::minMaxLoc(work, &minVal, &maxVal, &minLoc, &maxLoc);
        if (trial == 0)
            firstMax = maxVal;
        candidates.push_back({minLoc.x, minLoc.y, -minVal});
        const cv::Rect square(minLoc.x - kSuppressRadiusPx, minLoc.y - kSuppressRadiusPx, 2 * kSuppressRadiusPx + 1,
                              2 * kSuppressRadiusPx + 1);
        work(square & cv::Rect(0, 0, work.cols, work.rows)).setTo(cv::Scalar(2.0 * firstMax));
    }

    auto toDx = [&](int x) { return isRight ? x : x - dh; };
    PairCandidates result;
    std::vector<Overlap> overlaps;
    for (const MatchCandidate& c : candidates) {
        overlaps.push_back(overlapOf(prev, cur, toDx(c.x), c.y - dv));
        result.candidates.push_back({toDx(c.x), c.y - dv, overlaps.back().mismatch});
    }
    // The best of the first maxTrials by the share of differing pixels; with
    // a single trial the smallest squared difference unchecked.
    int best = 0;
    *score = float(candidates[0].value);
    if (m_maxTrials > 1) {
        double bestRatio = 1.0;
        best = -1;
        for (int i = 0; i < int(m_maxTrials); ++i) {
            if (overlaps[i].ratio < bestRatio) {
                bestRatio = overlaps[i].ratio;
                best = i;
            }
        }
        if (best < 0) {
            result.candidates.insert(result.candidates.begin(), {isRight ? 0 : -dh, -dv, 1.0f});
            overlaps.insert(overlaps.begin(), Overlap());
            *score = float(-firstMax);
            best = 0;
        } else {
            *score = float(candidates[best].value);
        }
    }
    std::rotate(result.candidates.begin(), result.candidates.begin() + best, result.candidates.begin() + best + 1);
    std::rotate(overlaps.begin(), overlaps.begin() + best, overlaps.begin() + best + 1);
    const auto least = std::min_element(overlaps.begin(), overlaps.end(),
                                        [](const Overlap& a, const Overlap& b) { return a.mismatch < b.mismatch; });
    result.informative = isInformative(result.candidates, least->inkShare);
    return result;
}
