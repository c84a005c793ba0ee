/*
 * Decodes pictures within a size bound and words the refusals. The path loader rules out anything
 * but a regular file, opens it and hands it to the device overload of readPicture, as the
 * byte-array overload does with its buffer. There the declared size is checked, the pixels are
 * decoded and the decoded size is checked again. The caller's picture is assigned only after both
 * checks, so it keeps its old content on any other status.
 */
#include "imaging/CanvasLimits.h"

#include "imaging/ByteImage.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace CanvasLimits {

namespace {

constexpr qint64 kPixelsPerMegapixel = 1000000;

bool fits(Bound bound, qint64 width, qint64 height)
{
    return bound == Bound::Picture ? fitsPictureBudget(width, height) : fitsCanvas(width, height);
}

QString refusal(Bound bound, qint64 width, qint64 height)
{
    return bound == Bound::Picture ? pictureTooLargeText(width, height) : tooLargeText(width, height);
}

} // namespace

QString tooLargeText(qint64 width, qint64 height)
{
    return QStringLiteral("%1 x %2 pixels exceed the canvas of %3 x %4")
        .arg(width)
        .arg(height)
        .arg(kMaxWidthPx)
        .arg(kMaxHeightPx);
}

QString pictureTooLargeText(qint64 width, qint64 height)
{
    // The integer division prints whole megapixels: 40000000 / 1000000 gives 40, but a limit of
    // 40500000 would read 40 as well.
    return QStringLiteral("%1 x %2 pixels exceed the picture limit of %3 pixels a side and %4 megapixels")
        .arg(width)
        .arg(height)
        .arg(kMaxPictureSidePx)
        .arg(kMaxPicturePixels / kPixelsPerMegapixel);
}

PictureStatus readPicture(QIODevice* source, QImage& picture, QSize* size, QString* reason, Bound bound)
{
    QImageReader reader(source);
    auto unreadable = [&reader, reason] {
        if (reason)
            *reason = reader.errorString();
        return PictureStatus::Unreadable;
    };
    auto tooLarge = [bound, reason](qint64 width, qint64 height) {
        const QString text = refusal(bound, width, height);
        qCritical() << "%%% Picture refused:" << text;
        if (reason)
            *reason = text;
        return PictureStatus::TooLarge;
    };
    if (!reader.canRead())
        return unreadable();
    const QSize declared = reader.size();
    // Filled before the bound is checked, so the caller also gets the size of a refused picture;
    // if canRead() failed above, it stays untouched.
    if (size)
        *size = declared;
    // A format that does not state its size up front would have to be decoded
    // in full to learn it, which is exactly what must not happen.
    if (!declared.isValid()) {
        qCritical() << "%%% Picture declares no size:" << reader.errorString();
        return unreadable();
    }
    // A 4000 x 3000 photo is 12 million pixels and passes as Picture, but not as Canvas, where one
    // side must be at most 1000.
    if (!fits(bound, declared.width(), declared.height()))
        return tooLarge(declared.width(), declared.height());
    QImage decoded = reader.read();
    if (decoded.isNull())
        return unreadable();
    // The decoder sizes the image from the same header; checked again all the same.
    if (!fits(bound, decoded.width(), decoded.height()))
        return tooLarge(decoded.width(), decoded.height());
    picture = decoded;
    return PictureStatus::Ok;
}

PictureStatus readPicture(const QByteArray& bytes, QImage& picture, QSize* size, Bound bound)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readPicture(&buffer, picture, size, nullptr, bound);
}

QString whyNotAFile(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo follows symbolic links, so a link whose target is gone ends here too.
    if (!info.exists())
        return QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("a folder, not a file");
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    return QString();
}

PictureStatus loadPicture(const QString& path, ByteImage& image, QSize* size, QString* reason)
{
    const QString notAFile = whyNotAFile(path);
    if (!notAFile.isEmpty()) {
        if (reason)
            *reason = notAFile;
        return PictureStatus::Unreadable;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return PictureStatus::Unreadable;
    }
    QImage picture;
    const PictureStatus status = readPicture(&file, picture, size, reason, Bound::Picture);
    // Both sides are at most 10000 here, so they fit ByteImage's 16-bit width and height.
    if (status == PictureStatus::Ok)
        image.fromQImage(picture);
    return status;
}

} // namespace CanvasLimits
