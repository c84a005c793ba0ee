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

// Sensor noise: neighbouring pixels that differ at least this share as often
// as independent noise would.
constexpr double kNoiseChangeShare = 0.75;
// A frame whose best match is the previous frame unmoved, this close, is the
// hand at rest and is not kept.
constexpr float kRestMismatch = 0.02f;

// Frames at least this high (a QR bill's) have the canvas so far read for a
// QR code as they come; the low frames of a line sweep are only read whole
// at the end, where the classifier looks for a code when no line turns up.
constexpr int kMinQrCanvasRowsPx = 160;

const char* const kAlgorithmNames[] = {"Default"};

// Thrown out of combine/dewarp after logging which step failed.
struct StitchFailure : std::exception
{
};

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

void Stitcher::setOverlap(quint16 hori, quint16 verti)
{
    m_matcher.setOverlap(hori, verti);
}

PairShift Stitcher::correlate(const cv::Mat& prev, const cv::Mat& cur) const
{
    return m_matcher.correlate(prev, cur);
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
    m_matcher.releaseBuffers();
}

QByteArray Stitcher::qrPayload(QRect* rect) const
{
    if (rect)
        *rect = m_qrRect;
    return m_qrPayload;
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
    if (!m_recognizer || !m_findQr)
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
        PairMatch pair = m_matcher.match(m_frames.back(), frame);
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
    if (checkCanvasQr()) {
        emit sigResultAvailable();
        return true;
    }
    emit sigPreview(m_preview);
    return false;
}

bool Stitcher::finish(LastFrameQr lastFrameQr)
{
    if (!m_collecting)
        return false;
    if (m_frames.empty()) {
        m_collecting = false;
        return false;
    }
    if (lastFrameQr == LastFrameQr::Check && m_frames.size() >= 2 && checkQr()) {
        emit sigResultAvailable();
        return true;
    }

    dropBlankEnds();
    cv::Mat canvas;
    std::vector<StripStep> steps;
    bool forward = true;
    const bool stitched = stitchCanvas(canvas, steps, forward);
    reset();
    if (!stitched)
        return false;
    m_preview = ByteImage(canvas, true);
    m_lastSteps = steps;
    m_lastForward = forward;
    emit sigResultAvailable();
    return true;
}

// The canvas of the frames so far (ink 255 on 0) along the sweep's path;
// false when it cannot fit or pasting failed.
bool Stitcher::stitchCanvas(cv::Mat& canvas, std::vector<StripStep>& steps, bool& forward) const
{
    forward = chooseDirection();
    steps = sweepSteps(forward);
    CanvasExtent extent;
    extent.begin(m_frames.front().cols, m_frames.front().rows);
    for (size_t i = 1; i < steps.size(); ++i)
        extent.add(steps[i]);
    if (!extent.fits())
        return false;
    try {
        canvas = cv::Mat::zeros(extent.height, extent.width, CV_8UC1);
        combine(extent.top, canvas, forward, steps);
        dewarp(canvas, steps, extent.top, forward);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// A QR code wider than a frame only shows on the canvas. Reading the canvas
// of the frames so far as each one comes (a millisecond or two) leaves the
// scan's end nothing to stitch and read once the code is whole.
bool Stitcher::checkCanvasQr()
{
    if (!m_recognizer || !m_findQr || m_frames.size() < 2 || m_frames.front().rows < kMinQrCanvasRowsPx)
        return false;
    cv::Mat canvas;
    std::vector<StripStep> steps;
    bool forward = true;
    if (!stitchCanvas(canvas, steps, forward))
        return false;
    ByteImage picture(canvas, true);
    picture.invert(); // dark on white, as the decoders read frames
    QRect rect;
    const QByteArray payload = m_recognizer->readQrWithZxing(picture, &rect);
    if (payload.isEmpty())
        return false;
    reset();
    m_preview = picture;
    m_qrPayload = payload;
    m_qrRect = rect;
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
        std::vector<int> shifts;
        cv::Mat sheared;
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
            // Row by row: copying column by column walks the canvas across
            // its rows once per column.
            shifts.resize(size_t(band.cols));
            for (int u = 0; u < band.cols; ++u)
                shifts[size_t(u)] = cvRound(level - (a.y + u * slope));
            sheared.create(band.size(), band.type());
            for (int row = 0; row < band.rows; ++row) {
                uchar* out = sheared.ptr<uchar>(row);
                for (int u = 0; u < band.cols; ++u) {
                    const int from = row - shifts[size_t(u)];
                    out[u] = from >= 0 && from < band.rows ? band.ptr<uchar>(from)[u] : uchar(0);
                }
            }
            sheared.copyTo(band);
        }
        canvas = padded;
    } catch (const std::exception&) {
        qCritical() << "%%% Stitcher::dewarp: exception";
        throw StitchFailure();
    }
}
