#include "imaging/Stitcher.h"

#include "imaging/CanvasLimits.h"
#include "imaging/Recognizer.h"

#include <QDebug>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace {

// Side of the square blanked around a found minimum so that the next round
// finds a different match (radius 12).
constexpr int kSuppressRadiusPx = 12;
// The least overlap, in each direction, that a match may have.
constexpr int kMinOverlapWidthPercent = 25;
constexpr int kMinOverlapHeightPercent = 50;
// Sensor noise: neighbouring pixels that differ at least this share as often
// as independent noise would.
constexpr double kNoiseChangeShare = 0.75;
// Candidates verified per direction for choosing along the sweep: enough to
// hold the neighbours a glyph pitch or two away in a run of equal glyphs,
// which rank low when the longer displacement lays more of the frame over
// the zero padding (six missed two pitches at a step of 153 px).
constexpr int kSweepCandidates = 10;
// A frame whose best match is the previous frame unmoved, this close, is the
// hand at rest and is not kept.
constexpr float kRestMismatch = 0.02f;

const char* const kAlgorithmNames[] = {"Default"};

// Thrown out of combine/dewarp after logging which step failed.
struct StitchFailure : std::exception
{
};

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

// Whether a frame shows blank paper: no ink, or "ink" that is only
// sensor noise, which the device's binarisation turns blank paper into (its
// threshold halfway between the darkest and the lightest pixel). Print has
// strokes several pixels wide, so neighbouring pixels mostly agree; noise
// changes from pixel to pixel as often as chance makes it.
bool isBlankFrame(const cv::Mat& frame)
{
    const int inkPixels = cv::countNonZero(frame);
    if (inkPixels == 0)
        return true;
    const double ink = inkPixels / double(frame.total());
    cv::Mat changes;
    cv::compare(frame.colRange(1, frame.cols), frame.colRange(0, frame.cols - 1), changes, cv::CMP_NE);
    const double changeShare = cv::countNonZero(changes) / double(changes.total());
    return changeShare > kNoiseChangeShare * 2.0 * ink * (1.0 - ink);
}

// The columns frame k+1 adds to the canvas and its vertical step, pasted in
// one direction. Both fit 16 bits: a frame is at most a canvas wide.
StripStep stripOf(const PairShift& p, bool forward)
{
    return {qint16(std::max(0, forward ? p.dxRight : -p.dxLeft)), qint16(forward ? p.dyRight : p.dyLeft)};
}

StripStep stripOf(const ShiftCandidate& c, bool forward)
{
    return {qint16(std::max(0, forward ? c.dx : -c.dx)), qint16(c.dy)};
}

} // namespace

void CanvasExtent::begin(int cols, int frameRows)
{
    *this = CanvasExtent();
    width = cols;
    height = frameRows;
    rows = frameRows;
}

void CanvasExtent::add(const StripStep& step)
{
    width += step.width;
    drift += step.step;
    if (drift < 0) {
        top += -drift;
        height += -drift;
        drift = 0;
    } else if (height < rows + drift) {
        height = rows + drift;
    }
}

bool CanvasExtent::fits() const
{
    return width <= CanvasLimits::kMaxWidthPx && height <= CanvasLimits::kMaxHeightPx;
}

Stitcher::Stitcher(QObject* parent) : QObject(parent) {}

Stitcher::~Stitcher() = default;

// The squared difference of `templ` placed at every position inside `image`,
// as matchTemplate's TM_SQDIFF gives it, from a cross-correlation by discrete
// Fourier transform and the window sums of squares. The transforms need no
// padding beyond the image (valid positions never wrap around) and reuse the
// stitcher's buffers: OpenCV's own path allocates and clears large buffers on
// every call, which took most of a frame's time budget.
cv::Mat Stitcher::squaredDifferences(const cv::Mat& image, const cv::Mat& templ) const
{
    const int rows = cv::getOptimalDFTSize(image.rows);
    const int cols = cv::getOptimalDFTSize(image.cols);
    Scratch& b = m_scratch;
    b.image.create(rows, cols, CV_64F);
    b.image.setTo(0);
    image.convertTo(b.image(cv::Rect(0, 0, image.cols, image.rows)), CV_64F);
    b.templ.create(rows, cols, CV_64F);
    b.templ.setTo(0);
    templ.convertTo(b.templ(cv::Rect(0, 0, templ.cols, templ.rows)), CV_64F);
    cv::dft(b.image, b.imageSpectrum, 0, image.rows);
    cv::dft(b.templ, b.templSpectrum, 0, templ.rows);
    cv::mulSpectrums(b.imageSpectrum, b.templSpectrum, b.product, 0, true);
    const int outRows = image.rows - templ.rows + 1;
    const int outCols = image.cols - templ.cols + 1;
    cv::dft(b.product, b.correlation, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT, outRows);

    cv::integral(image, b.sum, b.sqsum, CV_64F, CV_64F);
    const double templSq = cv::norm(templ, cv::NORM_L2SQR);
    const int w = templ.cols, h = templ.rows;
    cv::Mat cost(outRows, outCols, CV_32F);
    for (int y = 0; y < outRows; ++y) {
        const double* top = b.sqsum.ptr<double>(y);
        const double* bottom = b.sqsum.ptr<double>(y + h);
        const double* corr = b.correlation.ptr<double>(y);
        float* row = cost.ptr<float>(y);
        for (int x = 0; x < outCols; ++x) {
            const double windowSq = bottom[x + w] - bottom[x] - top[x + w] + top[x];
            row[x] = float(std::max(0.0, std::round(windowSq + templSq - 2.0 * corr[x])));
        }
    }
    return cost;
}

void Stitcher::start()
{
    reset();
    m_collecting = true;
    m_firstFrameReadRaw = false;
    m_qrPayload.clear();
    m_qrRect = QRect();
    m_preview.clear();
    m_lastSteps.clear();
}

void Stitcher::abort()
{
    reset();
}

void Stitcher::reset()
{
    m_collecting = false;
    m_frames.clear();
    m_blank.clear();
    m_pairs.clear();
    m_scanPixels = 0;
    // The matching buffers grow with the frames; a scan of wide frames must
    // not keep them for the rest of the session.
    m_scratch = Scratch();
}

QByteArray Stitcher::qrPayload(QRect* rect) const
{
    if (rect)
        *rect = m_qrRect;
    return m_qrPayload;
}

void Stitcher::setOverlap(quint16 hori, quint16 verti)
{
    m_overlapH = hori;
    m_overlapV = verti;
}

void Stitcher::setAlgorithm(const QByteArray& name)
{
    for (size_t i = 0; i < sizeof(kAlgorithmNames) / sizeof(kAlgorithmNames[0]); ++i) {
        if (name == kAlgorithmNames[i]) {
            m_algorithm = quint8(i);
            return;
        }
    }
    qWarning() << "!!! Stitcher: unknown algorithm" << name << "using Default instead";
    m_algorithm = 0;
}

void Stitcher::onAddImage(const ByteImage& image)
{
    addImage(image);
}

bool Stitcher::checkQr(bool secondDecoderOnly)
{
    if (!m_recognizer)
        return false;
    QRect rect;
    const QByteArray payload =
        secondDecoderOnly ? m_recognizer->readQrWithZbar(m_preview, &rect) : m_recognizer->readQr(m_preview, &rect);
    if (payload.isEmpty())
        return false;
    reset();
    m_qrPayload = payload;
    m_qrRect = rect;
    return true;
}

bool Stitcher::addImage(const ByteImage& image)
{
    if (!m_collecting || image.isEmpty())
        return false;
    // A frame wider or higher than the canvas could never be pasted; the scan
    // ends here, before the frame costs a copy or a correlation.
    if (image.width > CanvasLimits::kMaxWidthPx || image.height > CanvasLimits::kMaxHeightPx) {
        qCritical() << "%%% Stitcher: frame refused, scan dropped:"
                    << CanvasLimits::tooLargeText(image.width, image.height);
        reset();
        return false;
    }
    // Counted before the match: a frame at rest costs it as much as any other.
    const qint64 pixels = qint64(image.width) * image.height;
    if (m_scanPixels + pixels > kMaxScanPixels) {
        qCritical() << "%%% Stitcher: more than" << kMaxScanPixels << "pixels of frames; scan dropped";
        reset();
        return false;
    }
    m_scanPixels += pixels;
    cv::Mat frame;
    image.copyTo(frame);
    m_preview = image;
    m_preview.invert();

    if (m_frames.empty()) {
        if (checkQr(std::exchange(m_firstFrameReadRaw, false))) {
            emit sigResultAvailable();
            return true;
        }
        m_forward.begin(frame.cols, frame.rows);
        m_backward = m_forward;
    } else {
        PairMatch pair = match(m_frames.back(), frame);
        const ShiftCandidate& still = pair.right.candidates.front();
        if (pair.right.informative && still.dx == 0 && still.dy == 0 && still.mismatch <= kRestMismatch) {
            emit sigPreview(m_preview);
            return false;
        }
        m_forward.add(stripOf(pair.shift, true));
        m_backward.add(stripOf(pair.shift, false));
        m_pairs.push_back(std::move(pair));
        // Canvases only grow: once neither direction fits, no later frame can
        // make the scan usable, so it ends as an over-sized canvas would.
        if (!m_forward.fits() && !m_backward.fits()) {
            qCritical() << "%%% Stitcher: canvas of" << m_forward.width << "x" << m_forward.height << "or"
                        << m_backward.width << "x" << m_backward.height << "exceeds" << CanvasLimits::kMaxWidthPx << "x"
                        << CanvasLimits::kMaxHeightPx << "; scan dropped";
            reset();
            return false;
        }
    }
    m_blank.push_back(frame.cols > 1 && isBlankFrame(frame));
    m_frames.push_back(frame);
    emit sigPreview(m_preview);
    return false;
}

PairShift Stitcher::correlate(const cv::Mat& prev, const cv::Mat& cur) const
{
    return match(prev, cur).shift;
}

PairMatch Stitcher::match(const cv::Mat& prev, const cv::Mat& cur) const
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
    cv::Mat padded;
    cv::copyMakeBorder(prev, padded, dv, dv, dh, dh, cv::BORDER_CONSTANT, cv::Scalar(0));
    const cv::Mat cost = squaredDifferences(padded, cur);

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
PairCandidates Stitcher::candidates(const cv::Mat& half, bool isRight, int dv, int dh, const cv::Mat& prev,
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

bool Stitcher::finish()
{
    if (!m_collecting)
        return false;
    if (m_frames.empty()) {
        m_collecting = false;
        return false;
    }
    if (m_frames.size() >= 2 && checkQr()) {
        emit sigResultAvailable();
        return true;
    }

    dropBlankEnds();
    const bool forward = chooseDirection();
    const std::vector<StripStep> steps = sweepSteps(forward);
    CanvasExtent extent;
    extent.begin(m_frames.front().cols, m_frames.front().rows);
    for (size_t i = 1; i < steps.size(); ++i)
        extent.add(steps[i]);
    if (!extent.fits()) {
        reset();
        return false;
    }

    try {
        cv::Mat canvas = cv::Mat::zeros(extent.height, extent.width, CV_8UC1);
        combine(extent.top, canvas, forward, steps);
        dewarp(canvas, steps, extent.top, forward);
        reset();
        m_preview = ByteImage(canvas, true);
        m_lastSteps = steps;
        m_lastForward = forward;
    } catch (const std::exception&) {
        reset();
        return false;
    }
    emit sigResultAvailable();
    return true;
}

// Frames of blank paper before the line and after it say nothing about the
// hand's motion and add nothing to read: they are left out, so they neither
// move the line nor cut it. A scan with no print at all keeps them.
void Stitcher::dropBlankEnds()
{
    const auto first = std::find(m_blank.begin(), m_blank.end(), false);
    if (first == m_blank.end())
        return;
    const size_t begin = size_t(first - m_blank.begin());
    const size_t end = size_t(std::find(m_blank.rbegin(), m_blank.rend(), false).base() - m_blank.begin());
    m_frames.erase(m_frames.begin() + end, m_frames.end());
    m_frames.erase(m_frames.begin(), m_frames.begin() + begin);
    m_pairs.erase(m_pairs.begin() + (end - 1), m_pairs.end());
    m_pairs.erase(m_pairs.begin(), m_pairs.begin() + begin);
    m_blank.assign(m_frames.size(), false);
}

// The direction most pairs that show print agree on, each by its best match
// in either direction (ties count as left to right). Pairs over blank paper
// match anything equally well and would only add noise to the vote. At least
// half of the pairs must vote right; with the half rounded down a two-frame
// scan from right to left would always count as left to right.
bool Stitcher::chooseDirection() const
{
    int votes = 0, rightVotes = 0;
    for (const PairMatch& p : m_pairs) {
        if (!p.right.informative && !p.left.informative)
            continue;
        ++votes;
        const float right = p.right.informative ? p.right.candidates.front().mismatch : 1.0f;
        const float left = p.left.informative ? p.left.candidates.front().mismatch : 1.0f;
        rightVotes += right <= left;
    }
    if (votes == 0) {
        votes = int(m_pairs.size());
        rightVotes = int(std::count_if(m_pairs.begin(), m_pairs.end(),
                                       [](const PairMatch& p) { return p.shift.scoreRight >= p.shift.scoreLeft; }));
    }
    return 2 * rightVotes >= votes;
}

// What each frame adds in one direction, first frame 0 whole: the sweep's
// path chosen over all pairs at once.
std::vector<StripStep> Stitcher::sweepSteps(bool forward) const
{
    std::vector<PairCandidates> pairs;
    pairs.reserve(m_pairs.size());
    for (const PairMatch& p : m_pairs)
        pairs.push_back(forward ? p.right : p.left);
    std::vector<StripStep> steps{{qint16(m_frames.front().cols), 0}};
    for (const ShiftCandidate& c : chooseSweepPath(pairs))
        steps.push_back(stripOf(c, forward));
    return steps;
}

void Stitcher::combine(int top, cv::Mat& canvas, bool forward, const std::vector<StripStep>& steps) const
{
    int step = 0;
    try {
        cv::Mat first = m_frames.front().clone();
        if (!forward)
            cv::flip(first, first, 1);
        step = 1;
        first.copyTo(canvas(cv::Rect(0, top, first.cols, first.rows)));
        int xEnd = first.cols;
        int y = top;
        for (size_t k = 1; k < m_frames.size(); ++k) {
            step = 2;
            const cv::Mat& frame = m_frames[k];
            const int c = std::min(int(steps[k].width), frame.cols);
            y += steps[k].step;
            if (c <= 0)
                continue;
            step = 3;
            cv::Mat strip = (forward ? frame.colRange(frame.cols - c, frame.cols) : frame.colRange(0, c)).clone();
            step = 4;
            if (!forward)
                cv::flip(strip, strip, 1);
            step = 5;
            strip.copyTo(canvas(cv::Rect(xEnd, y, c, strip.rows)));
            xEnd += c;
        }
        step = 6;
        if (!forward)
            cv::flip(canvas, canvas, 1);
    } catch (const std::exception&) {
        qCritical() << "%%% Stitcher::combine: exception" << step;
        throw StitchFailure();
    }
}

void Stitcher::dewarp(cv::Mat& canvas, const std::vector<StripStep>& steps, int top, bool forward) const
{
    try {
        const int width = canvas.cols;
        const int height = canvas.rows;
        const int pad = height / 2;
        cv::Mat padded;
        cv::copyMakeBorder(canvas, padded, pad, pad, 0, 0, cv::BORDER_CONSTANT, cv::Scalar(0));
        if (steps.size() <= 1) {
            // A single frame has no drift to straighten; it is only padded so that
            // every stitched image has the same shape.
            canvas = padded;
            return;
        }
        std::vector<cv::Point> path;
        int x = forward ? 0 : width - 1;
        int y = top;
        path.emplace_back(x, y);
        for (size_t i = 1; i < steps.size(); ++i) {
            y += steps[i].step;
            x += (forward ? 1 : -1) * steps[i].width;
            path.emplace_back(x, y);
        }
        path.emplace_back(forward ? width - 1 : 0, y);
        if (!forward)
            std::reverse(path.begin(), path.end());

        std::vector<cv::Point> simple;
        const int epsilon = m_frames[m_frames.size() / 2].rows / 2;
        cv::approxPolyDP(path, simple, epsilon, false);

        // Every band moves its part of the path to the height where the path
        // starts, so that half the canvas's height stays free above and below
        // it, as for one frame. Each column moves by whole rows: turning a band
        // and thresholding the binary picture again thins strokes of one or two
        // pixels, which small print cannot spare; over a band's tilt of a
        // degree or two the sideways part of a turn is a fraction of a pixel.
        const int level = simple.front().y;
        for (size_t j = 1; j < simple.size(); ++j) {
            const cv::Point a = simple[j - 1];
            const cv::Point b = simple[j];
            // Equal x on both ends (a frame that did not move) leaves no band to warp.
            if (b.x <= a.x)
                continue;
            const double slope = double(b.y - a.y) / double(b.x - a.x);
            // The path ends on the last column; the last band takes it in so that
            // no column is left at its old height.
            const int bandEnd = j + 1 == simple.size() ? width : b.x;
            cv::Mat band = padded.colRange(a.x, bandEnd);
            cv::Mat sheared = cv::Mat::zeros(band.size(), band.type());
            for (int u = 0; u < band.cols; ++u) {
                const int shift = cvRound(level - (a.y + u * slope));
                const int from = std::max(0, -shift), to = std::min(band.rows, band.rows - shift);
                if (to > from)
                    band.col(u).rowRange(from, to).copyTo(sheared.col(u).rowRange(from + shift, to + shift));
            }
            sheared.copyTo(band);
        }
        canvas = padded;
    } catch (const std::exception&) {
        qCritical() << "%%% Stitcher::dewarp: exception";
        throw StitchFailure();
    }
}
