#pragma once

#include <QSize>
#include <QString>

class ByteImage;
class QImage;
class QIODevice;

// The stitcher's canvas is the largest image the pipeline can ever use, so it
// bounds every frame and every picture before a pixel of it is allocated: a
// frame header of a few bytes may claim gigabytes.
namespace CanvasLimits {

constexpr int kMaxWidthPx = 4000;
constexpr int kMaxHeightPx = 1000;

// Whether a width x height image fits the canvas upright or turned a quarter
// (preprocessing may turn frames, and the device does not know the setting).
constexpr bool fitsCanvas(qint64 width, qint64 height)
{
    return width >= 0 && height >= 0 &&
           ((width <= kMaxWidthPx && height <= kMaxHeightPx) || (height <= kMaxWidthPx && width <= kMaxHeightPx));
}

// "W x H pixels exceed the canvas of 4000 x 1000", for logs and errors.
QString tooLargeText(qint64 width, qint64 height);

enum class PictureStatus {
    Ok,
    Unreadable,
    TooLarge,
};

// Decodes a picture (format detected from its bytes) only after its header
// has shown a size that fits the canvas; `size` is the size the header
// declared (invalid when it declared none), `reason` why an unreadable one
// could not be read. A refusal is logged.
PictureStatus readPicture(QIODevice* source, QImage& picture, QSize* size = nullptr, QString* reason = nullptr);
PictureStatus readPicture(const QByteArray& bytes, QImage& picture, QSize* size = nullptr);
// A picture file as a grey image, refused like readPicture.
PictureStatus loadPicture(const QString& path, ByteImage& image, QSize* size = nullptr, QString* reason = nullptr);

} // namespace CanvasLimits
