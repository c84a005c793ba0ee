/*
 * Prepares a frame in place according to settings that the onSet slots store beforehand. A frame
 * is turned, cut to a square if asked, trimmed by fixed margins, and then either binarised by the
 * selected method or merely inverted. The order matters, because the square and the margins refer
 * to the image as already turned. onPreprocess wraps this for signal users and emits the result,
 * while preprocess and binarize can also be called directly. Changed settings apply from the next
 * frame on.
 */
#include "imaging/Preprocessor.h"

#include <QDebug>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr quint8 kMaxBinAlgo = 4;
constexpr quint8 kMaxRotation = 3;
constexpr int kOtsuRowsPerFramePixel = 200; // method 2 frames the image with rows / 200 black pixels
// OpenCV accepts only an odd block size here, so that the window has a centre pixel.
constexpr int kAdaptiveBlockSize = 71;      // pixels
constexpr double kAdaptiveOffset = 25;      // grey levels
constexpr int kBoxMinExponent = 4;          // 16-pixel window at least
constexpr int kBoxMaxExponent = 8;          // 256-pixel window at most
constexpr quint32 kBoxDarkerBy = 3;         // grey levels below the window mean that count as ink
constexpr uchar kInk = 255;

} // namespace

Preprocessor::Preprocessor(QObject* parent) : QObject(parent) {}

void Preprocessor::onPreprocess(ByteImage in)
{
    preprocess(in);
    emit sigResult(in);
}

void Preprocessor::onSetBinAlgo(uchar algo)
{
    // An out-of-range value leaves the previous method in force.
    if (algo > kMaxBinAlgo) {
        qWarning() << "Preprocessor::onSetBinAlgo: invalid option" << int(algo);
        return;
    }
    m_settings.binAlgo = algo;
}

void Preprocessor::onSetAutoThres(bool on)
{
    m_settings.autoThres = on;
}

void Preprocessor::onSetInvert(bool on)
{
    m_settings.invert = on;
}

void Preprocessor::onSetCropToRect(bool on)
{
    m_settings.cropToRect = on;
}

void Preprocessor::onSetCropping(ushort left, ushort top, ushort right, ushort bottom)
{
    m_settings.cropLeft = left;
    m_settings.cropTop = top;
    m_settings.cropRight = right;
    m_settings.cropBottom = bottom;
}

void Preprocessor::onSetRotation(uchar rotation)
{
    if (rotation > kMaxRotation) {
        qWarning() << "Preprocessor::onSetRotation: invalid option" << int(rotation);
        return;
    }
    m_settings.rotation = rotation;
}

void Preprocessor::preprocess(ByteImage& image)
{
    switch (m_settings.rotation) {
    case 1:
        image.rotate90(false);
        break;
    case 2:
        image.rotate180();
        break;
    case 3:
        image.rotate90(true);
        break;
    default:
        break;
    }

    if (m_settings.cropToRect) {
        if (image.width > image.height) {
            // Halving rounds down, so an odd difference leaves one pixel over: 643 x 480 gives d =
            // 81 and a 481 x 480 image.
            const quint16 d = (image.width - image.height) / 2;
            image.crop(d, 0, d, 0);
        } else if (image.height > image.width) {
            const quint16 d = (image.height - image.width) / 2;
            image.crop(0, d, 0, d);
        }
    }

    if (m_settings.cropLeft || m_settings.cropTop || m_settings.cropRight || m_settings.cropBottom)
        image.crop(m_settings.cropLeft, m_settings.cropTop, m_settings.cropRight, m_settings.cropBottom);

    // With thresholding on, inversion is left to binarize, since the methods that honour the
    // setting apply it themselves; inverting here as well would undo it.
    if (m_settings.autoThres)
        binarize(image);
    else if (m_settings.invert)
        invertImage(image);

    ++m_settings.frameCount;
}

void Preprocessor::binarize(ByteImage& image)
{
    switch (m_settings.binAlgo) {
    // Method 0 keeps the grey levels, so even with thresholding on the image is not reduced to two
    // values.
    case 0:
        if (m_settings.invert)
            invertImage(image);
        break;
    case 1:
        otsu(image, false);
        break;
    case 2:
        otsu(image, true);
        break;
    case 3:
        boxMean(image);
        break;
    case 4:
        adaptiveMean(image);
        break;
    default:
        break;
    }
}

void Preprocessor::invertImage(ByteImage& image)
{
    image.invert();
}

void Preprocessor::otsu(ByteImage& image, bool withFrame) const
{
    cv::Mat mat;
    image.toMat(mat, false);
    if (mat.empty())
        return;
    const int type = (m_settings.invert ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY) | cv::THRESH_OTSU;
    // A 480-row image gets a 2-pixel frame. Below 200 rows b is 0 and the plain method runs even
    // when a frame was asked for.
    const int b = mat.rows / kOtsuRowsPerFramePixel;
    if (!withFrame || b == 0) {
        // The 0 is a placeholder, as Otsu's method computes the threshold itself. The result is
        // written to mat and never handed back, so this relies on mat sharing the image's pixels;
        // adaptiveMean does too.
        cv::threshold(mat, mat, 0, 255, type);
        return;
    }
    // The black frame weighs the histogram towards dark, which moves the
    // threshold on tall frames with little paper.
    cv::Mat framed;
    cv::copyMakeBorder(mat, framed, b, b, b, b, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::threshold(framed, framed, 0, 255, type);
    // Cuts the frame off again so that the image keeps its size: with b = 2, 480 rows became 484
    // and return to 480.
    image.fromMat(framed(cv::Rect(b, b, framed.cols - 2 * b, framed.rows - 2 * b)), true, false);
}

void Preprocessor::adaptiveMean(ByteImage& image) const
{
    cv::Mat mat;
    image.toMat(mat, false);
    if (mat.empty())
        return;
    // The threshold at each pixel is its neighbourhood mean minus 25. With invert on, pixels at or
    // below it become 255, so evenly lit paper stays 0.
    cv::adaptiveThreshold(mat, mat, 255, cv::ADAPTIVE_THRESH_MEAN_C,
                          m_settings.invert ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY, kAdaptiveBlockSize,
                          kAdaptiveOffset);
}

int Preprocessor::boxWindowExponent(int length)
{
    // An eighth of the side, rounded up, then raised to a power of two within the limits: 640
    // needs 80 and gets 128 (exponent 7), 100 needs 13 and gets 16 (exponent 4).
    const int needed = (length + 7) / 8;
    int exponent = kBoxMinExponent;
    while (exponent < kBoxMaxExponent && (1 << exponent) < needed)
        ++exponent;
    return exponent;
}

// Marks a pixel as ink (255) when it is more than kBoxDarkerBy grey levels
// darker than the mean of the power-of-two window centred on it; the edges are
// extended by repeating the outermost row and column. Ink comes out bright
// whatever the invert setting says.
void Preprocessor::boxMean(ByteImage& image) const
{
    const int w = image.width;
    const int h = image.height;
    // The loops below step from row to row by exactly w bytes, so the buffer must hold w * h bytes
    // and no padding.
    if (w < 1 || h < 1 || image.data.size() != w * h)
        return;
    const int sx = boxWindowExponent(w);
    const int sy = boxWindowExponent(h);
    const int hx = (1 << sx) / 2;
    const int hy = (1 << sy) / 2;
    const int shift = sx + sy;
    const uchar* src = reinterpret_cast<const uchar*>(image.data.constData());
    const auto pixel = [src, w](int x, int y) { return quint32(src[y * w + x]); };

    std::vector<quint32> colSum(size_t(w), 0);
    for (int x = 0; x < w; ++x) {
        // Each column sum covers rows y - hy to y + hy - 1. At y = 0 the rows above the image and
        // row 0 itself all count as row 0, hence hy + 1 times; windowSum starts the same way
        // across columns.
        quint32 sum = quint32(hy + 1) * pixel(x, 0);
        for (int r = 1; r < hy; ++r)
            sum += pixel(x, std::min(r, h - 1));
        colSum[size_t(x)] = sum;
    }

    // The output needs its own buffer, because later rows still subtract original pixels that lie
    // up to hy rows back.
    QByteArray result(w * h, '\0');
    uchar* dst = reinterpret_cast<uchar*>(result.data());
    for (int y = 0; y < h; ++y) {
        quint32 windowSum = quint32(hx + 1) * colSum[0];
        for (int c = 1; c < hx; ++c)
            windowSum += colSum[size_t(std::min(c, w - 1))];

        const uchar* in = src + std::ptrdiff_t(y) * w;
        uchar* out = dst + std::ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x) {
            // Compares with the mean without dividing: the window holds 1 << shift pixels, so the
            // pixel side is scaled up instead. At a mean of 200, 196 is ink and 197 is not. Even
            // the largest window, 65536 pixels of 255, fits in 32 bits.
            if ((quint32(in[x]) + kBoxDarkerBy) << shift < windowSum)
                out[x] = kInk;
            // Add before subtracting so that the unsigned sum never wraps.
            windowSum = windowSum + colSum[size_t(std::min(x + hx, w - 1))] - colSum[size_t(std::max(x - hx, 0))];
        }

        // Slides the column sums down one row for the next y, so the cost per pixel does not
        // depend on the window size.
        const uchar* entering = src + std::ptrdiff_t(std::min(y + hy, h - 1)) * w;
        const uchar* leaving = src + std::ptrdiff_t(std::max(y - hy, 0)) * w;
        for (int x = 0; x < w; ++x)
            colSum[size_t(x)] = colSum[size_t(x)] + entering[x] - leaving[x];
    }
    image.data = result;
}
