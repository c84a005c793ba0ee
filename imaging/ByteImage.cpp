#include "imaging/ByteImage.h"

#include <QDebug>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

constexpr qint64 kMaxSide = 65535;      // width and height are 16-bit
constexpr qint64 kMaxPixels = 1 << 30;  // stays clear of QByteArray's int-sized limit
constexpr QRgb kMonoBlack = 0xff000000; // colour-table entry 0 of mono exports
constexpr QRgb kMonoWhite = 0xffffffff; // colour-table entry 1 of mono exports

bool sizeSupported(qint64 w, qint64 h)
{
    return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// A read-only header over the image's bytes; reading must not detach a shared
// or raw-data buffer.
cv::Mat readView(const ByteImage& image)
{
    return cv::Mat(image.height, image.width, CV_8UC1, const_cast<char*>(image.data.constData()));
}

// Same formula as qGray(), written out so that the weights stay fixed.
inline uchar greyOf(QRgb c)
{
    return uchar((11 * qRed(c) + 16 * qGreen(c) + 5 * qBlue(c)) >> 5);
}

// Runs an OpenCV operation straight on the image's own (detached) buffer.
template <typename Operation> void applyInPlace(ByteImage& image, Operation operation)
{
    if (image.isEmpty())
        return;
    cv::Mat mat;
    image.toMat(mat, false);
    if (!mat.empty())
        operation(mat);
}

} // namespace

ByteImage::ByteImage(quint16 w, quint16 h)
{
    if (!sizeSupported(w, h)) {
        qCritical() << "%%% ByteImage: size not supported" << w << h;
        return;
    }
    width = w;
    height = h;
    data = QByteArray(int(w) * int(h), '\0');
}

ByteImage::ByteImage(quint16 w, quint16 h, const QByteArray& bytes)
{
    // Callers build images from device bytes; a short buffer would be read
    // past its end by every later operation.
    if (qint64(bytes.size()) != qint64(w) * h) {
        qCritical() << "%%% ByteImage: data size does not match width x height" << w << h << bytes.size();
        return;
    }
    width = w;
    height = h;
    data = bytes;
}

ByteImage::ByteImage(const cv::Mat& mat, bool copy)
{
    fromMat(mat, copy, false);
}

ByteImage::ByteImage(const QImage& image)
{
    fromQImage(image);
}

void ByteImage::registerMetaType()
{
    qRegisterMetaType<ByteImage>("ByteImage");
}

bool ByteImage::hasConsistentSize() const
{
    if (qint64(data.size()) == qint64(width) * height)
        return true;
    qCritical() << "%%% ByteImage: data size does not match width x height" << width << height << data.size();
    return false;
}

void ByteImage::fromMat(const cv::Mat& mat, bool copy, bool invert)
{
    const int channels = mat.channels();
    const int depth = mat.depth();
    const bool byteDepth = depth == CV_8U || depth == CV_8S;
    if (channels == 1 && !byteDepth) {
        qCritical() << "%%% ByteImage::fromMat depth with single channel not supported" << depth;
        clear();
        return;
    }
    if ((channels == 3 || channels == 4) && !byteDepth) {
        qCritical() << "%%% ByteImage::fromMat depth with 3 or 4 channels not supported" << depth;
        clear();
        return;
    }
    if (channels != 1 && channels != 3 && channels != 4) {
        qCritical() << "%%% ByteImage::fromMat number of channels not supported" << channels;
        clear();
        return;
    }
    if (mat.empty()) {
        clear();
        return;
    }
    if (mat.dims != 2 || !sizeSupported(mat.cols, mat.rows)) {
        qCritical() << "%%% ByteImage::fromMat size not supported" << mat.dims << mat.rows << mat.cols;
        clear();
        return;
    }

    cv::Mat work = mat;
    // A matrix made here dies with this call, so the image cannot be a view of it.
    bool ownCopy = copy;
    if (channels != 1) {
        // The colour conversion refuses signed bytes; the bit patterns are the
        // same as unsigned ones, so reinterpret them.
        const cv::Mat src = depth == CV_8S ? cv::Mat(mat.rows, mat.cols, CV_8UC(channels), mat.data, mat.step) : mat;
        cv::cvtColor(src, work, cv::COLOR_BGR2GRAY);
        ownCopy = true;
    }
    if (invert) {
        cv::Mat inverted;
        cv::bitwise_not(work, inverted);
        work = inverted;
        ownCopy = true;
    }

    const int rows = work.rows;
    const int cols = work.cols;
    const int size = rows * cols;
    // The new bytes are built aside and assigned last: the source may be a
    // view of this image's own buffer.
    QByteArray bytes;
    if (work.isContinuous()) {
        const char* src = reinterpret_cast<const char*>(work.data);
        bytes = ownCopy ? QByteArray(src, size) : QByteArray::fromRawData(src, size);
    } else {
        bytes.resize(size);
        char* dst = bytes.data();
        for (int y = 0; y < rows; ++y)
            std::memcpy(dst + qsizetype(y) * cols, work.ptr(y), size_t(cols));
    }
    width = quint16(cols);
    height = quint16(rows);
    data = bytes;
}

void ByteImage::fromQImage(const QImage& image)
{
    if (image.isNull()) {
        clear();
        return;
    }
    const int w = image.width();
    const int h = image.height();
    if (!sizeSupported(w, h)) {
        qCritical() << "%%% ByteImage::fromQImage size not supported" << w << h;
        clear();
        return;
    }

    QByteArray bytes(w * h, '\0');
    uchar* dst = reinterpret_cast<uchar*>(bytes.data());
    if (image.format() == QImage::Format_Grayscale8) {
        // The grey weights sum to 32, so a grey pixel maps to itself.
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + qsizetype(y) * w, image.constScanLine(y), size_t(w));
    } else {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        if (argb.isNull()) {
            qCritical() << "%%% ByteImage::fromQImage conversion failed" << w << h;
            clear();
            return;
        }
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            uchar* out = dst + qsizetype(y) * w;
            for (int x = 0; x < w; ++x)
                out[x] = greyOf(line[x]);
        }
    }
    width = quint16(w);
    height = quint16(h);
    data = bytes;
}

bool ByteImage::load(const QString& path)
{
    QImage image;
    if (!image.load(path))
        return false;
    if (!sizeSupported(image.width(), image.height())) {
        qCritical() << "%%% ByteImage::load size not supported" << image.width() << image.height();
        return false;
    }
    fromQImage(image);
    return true;
}

void ByteImage::toMat(cv::Mat& mat, bool copy)
{
    if (!hasConsistentSize()) {
        mat.release();
        return;
    }
    if (copy) {
        copyTo(mat);
        return;
    }
    if (data.isEmpty()) {
        mat.release();
        return;
    }
    // data() detaches a shared or raw-data buffer, so writes through the
    // header reach this image only.
    mat = cv::Mat(height, width, CV_8UC1, data.data());
}

void ByteImage::copyTo(cv::Mat& mat) const
{
    if (!hasConsistentSize()) {
        mat.release();
        return;
    }
    if (mat.dims != 2 || mat.type() != CV_8UC1 || mat.rows != height || mat.cols != width || !mat.data)
        mat.create(height, width, CV_8UC1);
    const char* src = data.constData();
    for (int y = 0; y < height; ++y) // memmove: mat may be a view of this very buffer
        std::memmove(mat.ptr(y), src + qsizetype(y) * width, width);
}

QImage ByteImage::toQImage(bool mono, bool invert) const
{
    if (data.isEmpty() || !hasConsistentSize())
        return QImage();
    const uchar* src = reinterpret_cast<const uchar*>(data.constData());
    if (mono) {
        QImage image(width, height, QImage::Format_Mono);
        if (image.isNull())
            return QImage();
        image.setColorTable({kMonoBlack, kMonoWhite});
        image.fill(0);
        for (int y = 0; y < height; ++y) {
            const uchar* in = src + qsizetype(y) * width;
            uchar* out = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                if ((in[x] != 0) != invert)
                    out[x >> 3] |= uchar(0x80 >> (x & 7));
            }
        }
        return image;
    }
    QImage image(width, height, QImage::Format_RGB16);
    if (image.isNull())
        return QImage();
    for (int y = 0; y < height; ++y) {
        const uchar* in = src + qsizetype(y) * width;
        quint16* out = reinterpret_cast<quint16*>(image.scanLine(y));
        // The grey colour 0xff000000 | v * 0x010101 reduced to 5-6-5 bits.
        for (int x = 0; x < width; ++x) {
            const quint16 v = in[x];
            out[x] = quint16(((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3));
        }
    }
    return image;
}

void ByteImage::crop(quint16 left, quint16 top, quint16 right, quint16 bottom)
{
    if (data.isEmpty() || !hasConsistentSize())
        return;
    const int newWidth = int(width) - right - left;
    const int newHeight = int(height) - bottom - top;
    if (newWidth <= 0 || newHeight <= 0 || left >= width || top >= height) {
        qCritical() << "%%% ByteImage::crop: region out of range" << left << top << right << bottom;
        return;
    }
    const cv::Mat region = readView(*this)(cv::Rect(left, top, newWidth, newHeight));
    fromMat(region, true, false);
}

ByteImage ByteImage::subImage(int left, int top, int right, int bottom) const
{
    ByteImage result = *this;
    if (right < left || bottom < top)
        return result;
    result.crop(quint16(left), quint16(top), quint16(width - right), quint16(height - bottom));
    return result;
}

void ByteImage::invert()
{
    applyInPlace(*this, [](cv::Mat& mat) { cv::bitwise_not(mat, mat); });
}

void ByteImage::rotate180()
{
    applyInPlace(*this, [](cv::Mat& mat) { cv::flip(mat, mat, -1); });
}

void ByteImage::rotate90(bool counterClockwise)
{
    if (data.isEmpty() || !hasConsistentSize())
        return;
    QByteArray turned(data.size(), '\0');
    cv::Mat dst(width, height, CV_8UC1, turned.data());
    cv::transpose(readView(*this), dst);
    cv::flip(dst, dst, counterClockwise ? 0 : 1);
    const quint16 oldWidth = width;
    width = height;
    height = oldWidth;
    data = turned;
}

void ByteImage::clear()
{
    width = 0;
    height = 0;
    data.clear();
}
