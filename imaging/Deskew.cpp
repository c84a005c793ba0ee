#include "imaging/Deskew.h"

#include <QtMath>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The search first walks the whole range coarsely, then refines around the
// best coarse angle. 0.05 degrees over a 600 px line is a third of a pixel.
constexpr double kCoarseStepDeg = 0.25;
constexpr double kFineStepDeg = 0.05;

// Ink points the profile is built from at most; a long cut is sampled
// evenly, which keeps the search near 1 ms on any cut.
constexpr size_t kMaxInkPoints = 20000;

// A cut with less ink than this holds no line to measure.
constexpr size_t kMinInkPoints = 40;

// The best angle has to sharpen the profile by this factor over level print;
// otherwise the ink has no direction (a blob, noise) and is left alone.
constexpr double kMinGain = 1.02;

// Pixels at or above this count as ink; after the rotation the same test
// makes the cut binary again. Below half, so that a stroke one or two pixels
// wide that the interpolation spread over two columns survives.
constexpr uchar kInkLevel = 100;

// Line bands: a row with fewer ink pixels than this is blank (sensor noise
// left after binarisation); gaps up to kLineGapRows rows stay inside a line;
// a run lower than kMinLineRows holds no glyph the engine can read; each band
// gets kLineMarginRows of background above and below, as the engine wants.
constexpr int kMinRowInk = 2;
constexpr int kLineGapRows = 2;
constexpr int kMinLineRows = 8;
constexpr int kLineMarginRows = 3;

struct InkPoint
{
    float x;
    float y;
};

std::vector<InkPoint> inkPoints(const ByteImage& ink)
{
    std::vector<InkPoint> points;
    if (ink.isEmpty() || ink.data.size() < int(ink.width) * int(ink.height))
        return points;
    const auto* p = reinterpret_cast<const uchar*>(ink.data.constData());
    size_t count = 0;
    for (int i = 0; i < ink.data.size(); ++i)
        count += p[i] >= kInkLevel;
    const size_t stride = std::max<size_t>(1, (count + kMaxInkPoints - 1) / kMaxInkPoints);
    points.reserve(count / stride + 1);
    size_t seen = 0;
    for (int y = 0; y < ink.height; ++y) {
        for (int x = 0; x < ink.width; ++x) {
            if (p[y * ink.width + x] >= kInkLevel && seen++ % stride == 0)
                points.push_back({float(x), float(y)});
        }
    }
    return points;
}

// Sum of squared row counts of the ink projected along the slope: a line
// followed exactly piles its ink into few rows.
double profileSharpness(const std::vector<InkPoint>& points, double slope, int width, int height,
                        std::vector<int>& bins)
{
    const int reach = int(std::ceil(std::abs(slope) * width)) + 1;
    bins.assign(size_t(height) + 2 * size_t(reach) + 1, 0);
    for (const InkPoint& p : points) {
        const int row = int(std::lround(p.y - p.x * slope)) + reach;
        ++bins[size_t(std::clamp(row, 0, int(bins.size()) - 1))];
    }
    double sum = 0;
    for (int b : bins)
        sum += double(b) * b;
    return sum;
}

double slopeOf(double degrees)
{
    return std::tan(qDegreesToRadians(degrees));
}

} // namespace

double skewAngleDeg(const ByteImage& ink)
{
    const std::vector<InkPoint> points = inkPoints(ink);
    if (points.size() < kMinInkPoints)
        return 0;
    std::vector<int> bins;
    const double level = profileSharpness(points, 0, ink.width, ink.height, bins);
    double best = 0, bestScore = level;
    auto tryAngle = [&](double degrees) {
        const double score = profileSharpness(points, slopeOf(degrees), ink.width, ink.height, bins);
        if (score > bestScore) {
            bestScore = score;
            best = degrees;
        }
    };
    for (double a = -kMaxSkewDeg; a <= kMaxSkewDeg + 1e-9; a += kCoarseStepDeg)
        tryAngle(a);
    const double coarse = best;
    for (double a = coarse - kCoarseStepDeg; a <= coarse + kCoarseStepDeg + 1e-9; a += kFineStepDeg)
        tryAngle(a);
    return bestScore >= level * kMinGain ? best : 0;
}

ByteImage deskewed(const ByteImage& ink, double minAngleDeg, double* angleDeg)
{
    const double angle = skewAngleDeg(ink);
    if (angleDeg)
        *angleDeg = angle;
    if (std::abs(angle) < minAngleDeg || angle == 0)
        return ink;
    cv::Mat source;
    ink.copyTo(source);
    if (source.empty())
        return ink;
    // Rotating about the centre moves each end of the line by half the rise;
    // the cut grows by the whole rise so that neither end leaves it.
    const int rise = int(std::ceil(std::abs(slopeOf(angle)) * ink.width)) + 2;
    const int height = ink.height + rise;
    cv::Mat padded;
    cv::copyMakeBorder(source, padded, rise / 2, rise - rise / 2, 0, 0, cv::BORDER_CONSTANT, cv::Scalar(0));
    // OpenCV's positive angle turns the picture counter-clockwise on screen,
    // which lifts the right end of a line that descends to the right.
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(float(ink.width) / 2, float(height) / 2), angle, 1.0);
    cv::Mat level;
    cv::warpAffine(padded, level, turn, padded.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::threshold(level, level, kInkLevel - 1, 255, cv::THRESH_BINARY);
    return ByteImage(level, true);
}

QList<QPair<int, int>> textLineRows(const ByteImage& ink)
{
    QList<QPair<int, int>> lines;
    if (ink.isEmpty() || ink.data.size() < int(ink.width) * int(ink.height))
        return lines;
    const auto* p = reinterpret_cast<const uchar*>(ink.data.constData());
    auto rowHasInk = [&](int y) {
        int count = 0;
        for (int x = 0; x < ink.width && count < kMinRowInk; ++x)
            count += p[y * ink.width + x] >= kInkLevel;
        return count >= kMinRowInk;
    };
    auto close = [&](int first, int last) {
        if (last - first + 1 >= kMinLineRows)
            lines.append({std::max(0, first - kLineMarginRows), std::min(ink.height - 1, last + kLineMarginRows)});
    };
    int first = -1, last = -1;
    for (int y = 0; y < ink.height; ++y) {
        if (!rowHasInk(y))
            continue;
        if (first >= 0 && y - last - 1 > kLineGapRows) {
            close(first, last);
            first = -1;
        }
        if (first < 0)
            first = y;
        last = y;
    }
    if (first >= 0)
        close(first, last);
    return lines;
}
