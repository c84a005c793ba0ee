/*
 * Reads pictures but decodes them only after their declared size has passed the canvas limit, so
 * an oversized one is turned away before memory is spent on its pixels. The overload for bytes and
 * loadPicture() for files both hand a device to the first readPicture(), which makes all the size
 * decisions.
 */
#include "imaging/CanvasLimits.h"

#include "imaging/ByteImage.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QImageReader>

namespace CanvasLimits {

QString tooLargeText(qint64 width, qint64 height)
{
    return QStringLiteral("%1 x %2 pixels exceed the canvas of %3 x %4")
        .arg(width)
        .arg(height)
        .arg(kMaxWidthPx)
        .arg(kMaxHeightPx);
}

PictureStatus readPicture(QIODevice* source, QImage& picture, QSize* size, QString* reason)
{
    QImageReader reader(source);
    auto unreadable = [&reader, reason] {
        if (reason)
            *reason = reader.errorString();
        return PictureStatus::Unreadable;
    };
    if (!reader.canRead())
        return unreadable();
    const QSize declared = reader.size();
    // Handed out before the checks, so the caller learns the declared size even when the picture
    // is refused.
    if (size)
        *size = declared;
    // A format that does not state its size up front would have to be decoded
    // in full to learn it, which is exactly what must not happen.
    if (!declared.isValid()) {
        qCritical() << "%%% Picture declares no size:" << reader.errorString();
        return unreadable();
    }
    if (!fitsCanvas(declared.width(), declared.height())) {
        qCritical() << "%%% Picture refused:" << tooLargeText(declared.width(), declared.height());
        return PictureStatus::TooLarge;
    }
    QImage decoded = reader.read();
    if (decoded.isNull())
        return unreadable();
    // The decoder sizes the image from the same header; checked again all the same.
    if (!fitsCanvas(decoded.width(), decoded.height())) {
        qCritical() << "%%% Picture refused:" << tooLargeText(decoded.width(), decoded.height());
        return PictureStatus::TooLarge;
    }
    // The caller's picture is replaced only on success; each earlier return leaves it as it was.
    picture = decoded;
    return PictureStatus::Ok;
}

PictureStatus readPicture(const QByteArray& bytes, QImage& picture, QSize* size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readPicture(&buffer, picture, size);
}

PictureStatus loadPicture(const QString& path, ByteImage& image, QSize* size, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The reason comes from the file when it cannot be opened and from the image reader when
        // decoding fails. TooLarge leaves it untouched.
        if (reason)
            *reason = file.errorString();
        return PictureStatus::Unreadable;
    }
    QImage picture;
    const PictureStatus status = readPicture(&file, picture, size, reason);
    if (status == PictureStatus::Ok)
        image.fromQImage(picture);
    return status;
}

} // namespace CanvasLimits
