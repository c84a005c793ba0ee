#pragma once

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QString>

#include <opencv2/core/mat.hpp>

// The 8-bit grey image that travels between the device, processor and main
// threads: one byte per pixel, rows top to bottom, no row padding. Copies
// share the pixel buffer; modifying operations detach.
class ByteImage
{
public:
    quint16 width = 0;
    quint16 height = 0;
    QByteArray data;

    ByteImage() = default;
    ByteImage(quint16 width, quint16 height);
    ByteImage(quint16 width, quint16 height, const QByteArray& bytes);
    ByteImage(const cv::Mat& mat, bool copy);
    explicit ByteImage(const QImage& image);

    // Registers the type under the name "ByteImage" for queued connections;
    // the image processor's constructor calls it, before any thread starts.
    static void registerMetaType();

    bool isEmpty() const { return data.isEmpty(); }

    void fromMat(const cv::Mat& mat, bool copy, bool invert);
    void fromQImage(const QImage& image);
    bool load(const QString& path);

    void toMat(cv::Mat& mat, bool copy);
    // A matrix of its own with this image's pixels (released when the image
    // is inconsistent); the image itself is left alone.
    void copyTo(cv::Mat& mat) const;
    QImage toQImage(bool mono, bool invert) const;

    void crop(quint16 left, quint16 top, quint16 right, quint16 bottom);
    ByteImage subImage(int left, int top, int right, int bottom) const;
    void invert();
    void rotate180();
    void rotate90(bool counterClockwise);
    void clear();

private:
    bool hasConsistentSize() const;
};

Q_DECLARE_METATYPE(ByteImage)
