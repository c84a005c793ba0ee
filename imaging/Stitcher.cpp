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
constexpr double kRebinariseThreshold = 250.0;
constexpr float kDegreesPerRadian = 180.0f / 3.14159265f;

const char* const kAlgorithmNames[] = {"Default"};

// Thrown out of combine/dewarp after logging which step failed.
struct StitchFailure : std::exception
{
};

// Share of the overlap's pixels that differ when cur is laid over prev at
// (dx, dy); 1 without an overlap.
double mismatchRatio(const cv::Mat& prev, const cv::Mat& cur, int dx, int dy)
{
    const int w = prev.cols - std::abs(dx);
    const int h = prev.rows - std::abs(dy);
    if (w <= 0 || h <= 0)
        return 1.0;
    const cv::Mat a = prev(cv::Rect(std::max(dx, 0), std::max(dy, 0), w, h));
    const cv::Mat b = cur(cv::Rect(std::max(-dx, 0), std::max(-dy, 0), w, h));
    cv::Mat diff;
    cv::bitwise_xor(a, b, diff);
    return double(cv::countNonZero(diff)) / double(w * h);
}

// The columns frame k+1 adds to the canvas and its vertical step, pasted in
// one direction. Both fit 16 bits: a frame is at most a canvas wide.
StripStep stripOf(const PairShift& p, bool forward)
{
    return {qint16(std::max(0, forward ? p.dxRight : -p.dxLeft)), qint16(forward ? p.dyRight : p.dyLeft)};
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
}

void Stitcher::abort()
{
    reset();
}

void Stitcher::reset()
{
    m_collecting = false;
    m_firstFrame.release();
    m_lastFrame.release();
    m_frameRows.clear();
    m_strips.clear();
    m_shifts.clear();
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
    for (quint8 i = 0; i < sizeof(kAlgorithmNames) / sizeof(kAlgorithmNames[0]); ++i) {
        if (name == kAlgorithmNames[i]) {
            m_algorithm = i;
            return;
        }
    }
    qWarning() << "!!! Stitcher: unknown algorithm" << name << "using Default instead";
    m_algorithm = 0;
}

void Stitcher::onAddImage(ByteImage image)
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
    cv::Mat frame;
    image.copyTo(frame);
    m_preview = image;
    m_preview.invert();

    if (m_frameRows.empty()) {
        if (checkQr(std::exchange(m_firstFrameReadRaw, false))) {
            emit sigResultAvailable();
            return true;
        }
        m_firstFrame = frame;
        m_forward.begin(frame.cols, frame.rows);
        m_backward = m_forward;
    } else {
        keepPair(correlate(m_lastFrame, frame), frame);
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
    m_frameRows.push_back(frame.rows);
    m_lastFrame = frame;
    emit sigPreview(m_preview);
    return false;
}

void Stitcher::keepPair(const PairShift& shift, const cv::Mat& frame)
{
    const StripStep right = stripOf(shift, true);
    const StripStep left = stripOf(shift, false);
    const bool forwardFitted = m_forward.fits();
    const bool backwardFitted = m_backward.fits();
    m_shifts.push_back(shift);
    m_forward.add(right);
    m_backward.add(left);
    // A direction whose canvas has grown past the limit can never be pasted:
    // its strips go, so that a long scan in the other direction stays bounded.
    StripPair strips;
    if (m_forward.fits())
        strips.right = frame.colRange(frame.cols - right.width, frame.cols).clone();
    if (m_backward.fits())
        strips.left = frame.colRange(0, left.width).clone();
    for (StripPair& kept : m_strips) {
        if (forwardFitted && !m_forward.fits())
            kept.right.release();
        if (backwardFitted && !m_backward.fits())
            kept.left.release();
    }
    m_strips.push_back(strips);
}

PairShift Stitcher::correlate(const cv::Mat& prev, const cv::Mat& cur) const
{
    PairShift shift;
    if (prev.size() != cur.size() || prev.empty()) {
        qCritical() << "%%% Stitcher::correlate error: images don't have equal size";
        return shift;
    }
    const int dv = std::min(prev.rows, int(m_overlapV));
    const int dh = std::min(prev.cols, int(m_overlapH));
    cv::Mat padded;
    cv::copyMakeBorder(prev, padded, dv, dv, dh, dh, cv::BORDER_CONSTANT, cv::Scalar(0));
    const cv::Mat cost = squaredDifferences(padded, cur);

    shift = bestShift(cost.colRange(dh, 2 * dh + 1), true, dv, dh, prev, cur, shift);
    return bestShift(cost.colRange(0, dh + 1), false, dv, dh, prev, cur, shift);
}

PairShift Stitcher::bestShift(const cv::Mat& half, bool isRight, int dv, int dh, const cv::Mat& prev,
                              const cv::Mat& cur, PairShift shift) const
{
    cv::Mat work = half.clone();
    std::vector<MatchCandidate> candidates;
    double firstMax = 0.0;
    for (int trial = 0; trial < m_maxTrials; ++trial) {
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
    int bestX = 0, bestY = 0;
    double bestScore = -firstMax;
    if (candidates.size() == 1) {
        bestX = candidates[0].x;
        bestY = candidates[0].y;
        bestScore = candidates[0].value;
    } else {
        double bestRatio = 1.0;
        for (const MatchCandidate& c : candidates) {
            const double ratio = mismatchRatio(prev, cur, toDx(c.x), c.y - dv);
            if (ratio < bestRatio) {
                bestRatio = ratio;
                bestX = c.x;
                bestY = c.y;
                bestScore = c.value;
            }
        }
    }
    if (isRight) {
        shift.dxRight = toDx(bestX);
        shift.dyRight = bestY - dv;
        shift.scoreRight = float(bestScore);
    } else {
        shift.dxLeft = toDx(bestX);
        shift.dyLeft = bestY - dv;
        shift.scoreLeft = float(bestScore);
    }
    return shift;
}

bool Stitcher::finish()
{
    if (!m_collecting)
        return false;
    if (m_frameRows.empty()) {
        m_collecting = false;
        return false;
    }
    if (m_frameRows.size() >= 2 && checkQr()) {
        emit sigResultAvailable();
        return true;
    }

    const int pairs = int(m_shifts.size());
    const int rightVotes = int(std::count_if(m_shifts.begin(), m_shifts.end(),
                                             [](const PairShift& s) { return s.scoreRight >= s.scoreLeft; }));
    // At least half of the pairs must vote right; with the half rounded down a
    // two-frame scan from right to left would always count as left to right.
    const bool forward = 2 * rightVotes >= pairs;

    const CanvasExtent& extent = forward ? m_forward : m_backward;
    if (!extent.fits()) {
        reset();
        return false;
    }
    // What each frame adds: its new columns and its vertical step.
    std::vector<StripStep> steps{{qint16(m_firstFrame.cols), 0}};
    for (const PairShift& p : m_shifts)
        steps.push_back(stripOf(p, forward));

    try {
        cv::Mat canvas = cv::Mat::zeros(extent.height, extent.width, CV_8UC1);
        combine(extent.top, canvas, forward, steps);
        dewarp(canvas, steps, extent.top, forward);
        reset();
        m_preview = ByteImage(canvas, true);
    } catch (const std::exception&) {
        reset();
        return false;
    }
    emit sigResultAvailable();
    return true;
}

void Stitcher::combine(int top, cv::Mat& canvas, bool forward, const std::vector<StripStep>& steps) const
{
    int step = 0;
    try {
        cv::Mat first = m_firstFrame.clone();
        if (!forward)
            cv::flip(first, first, 1);
        step = 1;
        first.copyTo(canvas(cv::Rect(0, top, first.cols, first.rows)));
        int xEnd = first.cols;
        int y = top;
        for (size_t k = 0; k < m_strips.size(); ++k) {
            step = 2;
            const int c = steps[k + 1].width;
            y += steps[k + 1].step;
            if (c <= 0)
                continue;
            step = 3;
            cv::Mat strip = (forward ? m_strips[k].right : m_strips[k].left).clone();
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
        const bool binary = cv::countNonZero((canvas != 0) & (canvas != 255)) == 0;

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
        const double epsilon = m_frameRows[m_frameRows.size() / 2] / 2;
        cv::approxPolyDP(path, simple, epsilon, false);

        int offset = pad;
        for (size_t j = 1; j < simple.size(); ++j) {
            const cv::Point a = simple[j - 1];
            const cv::Point b = simple[j];
            offset += b.y - a.y;
            // Equal x on both ends (a frame that did not move) leaves no band to warp.
            if (b.x <= a.x)
                continue;
            const float angle = std::atan(float(b.y - a.y) / float(b.x - a.x)) * kDegreesPerRadian;
            // The path ends on the last column; the last band takes it in so that
            // no column is left at its old height.
            const int bandEnd = j + 1 == simple.size() ? width : b.x;
            cv::Mat band = padded.colRange(a.x, bandEnd);
            cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(b.x - a.x), float(b.y + pad)), angle, 1.0);
            m.at<double>(1, 2) -= offset;
            cv::Mat warped;
            cv::warpAffine(band, warped, m, band.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
            warped.copyTo(band);
        }
        if (binary)
            cv::threshold(padded, padded, kRebinariseThreshold, 255, cv::THRESH_BINARY);
        canvas = padded;
    } catch (const std::exception&) {
        qCritical() << "%%% Stitcher::dewarp: exception";
        throw StitchFailure();
    }
}
