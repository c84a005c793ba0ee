#pragma once

#include <QSize>
#include <QString>

class ByteImage;
class QImage;
class QIODevice;

// Two bounds, both checked from a header before a pixel is allocated (a
// header of a few bytes may claim gigabytes):
// - the stitcher's canvas, the largest image a sweep can build, bounds every
//   frame that is stitched;
// - the picture budget bounds images that are read whole and never stitched,
//   such as a picture file played as a scan: it covers a page scanned at
//   300 dpi (2480 x 3508) and a phone photo (4000 x 3000) with room to spare.
namespace CanvasLimits {

constexpr int kMaxWidthPx = 4000;
constexpr int kMaxHeightPx = 1000;

constexpr int kMaxPictureSidePx = 10000;
constexpr qint64 kMaxPicturePixels = 40000000;

// Whether a width x height image fits the canvas upright or turned a quarter
// (preprocessing may turn frames, and the device does not know the setting).
constexpr bool fitsCanvas(qint64 width, qint64 height)
{
    return width >= 0 && height >= 0 &&
           ((width <= kMaxWidthPx && height <= kMaxHeightPx) || (height <= kMaxWidthPx && width <= kMaxHeightPx));
}

// Whether a frame as the stitcher gets it (after preprocessing) can be pasted.
constexpr bool fitsCanvasUpright(qint64 width, qint64 height)
{
    return width >= 0 && height >= 0 && width <= kMaxWidthPx && height <= kMaxHeightPx;
}

constexpr bool fitsPictureBudget(qint64 width, qint64 height)
{
    return width >= 0 && height >= 0 && width <= kMaxPictureSidePx && height <= kMaxPictureSidePx &&
           width * height <= kMaxPicturePixels;
}

// "W x H pixels exceed the canvas of 4000 x 1000", for logs and errors.
QString tooLargeText(qint64 width, qint64 height);
// "W x H pixels exceed the picture limit of 10000 pixels a side and 40 megapixels".
QString pictureTooLargeText(qint64 width, qint64 height);

enum class Bound {
    Canvas,  // a frame to stitch
    Picture, // an image read whole
};

enum class PictureStatus {
    Ok,
    Unreadable,
    TooLarge,
};

// Decodes a picture (format detected from its bytes) only after its header
// has shown a size within `bound`; `size` is the size the header declared
// (invalid when it declared none), `reason` why it was refused or could not
// be read. A refusal is logged.
PictureStatus readPicture(QIODevice* source, QImage& picture, QSize* size = nullptr, QString* reason = nullptr,
                          Bound bound = Bound::Canvas);
PictureStatus readPicture(const QByteArray& bytes, QImage& picture, QSize* size = nullptr, Bound bound = Bound::Canvas);
// Why `path` names no regular file ("no such file", a folder, a device or a
// pipe), empty when it does. Asked before a file is opened: opening a pipe
// waits for a writer, and a folder or a device would fail later with a less
// helpful word.
QString whyNotAFile(const QString& path);
// A picture file as a grey image, within the picture budget; `reason` tells
// why it was refused or could not be read (whyNotAFile first).
PictureStatus loadPicture(const QString& path, ByteImage& image, QSize* size = nullptr, QString* reason = nullptr);

} // namespace CanvasLimits
