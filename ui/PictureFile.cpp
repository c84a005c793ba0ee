/*
 * Decodes pictures by the format their file name's suffix gives; one helper fixes that format on
 * the reader before anything is read, so "logo.PNG" is read as "png" whatever its content.
 */
#include "ui/PictureFile.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

void readByName(QImageReader& reader)
{
    reader.setFormat(QFileInfo(reader.fileName()).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
}

} // namespace

QImage readPictureFile(const QString& path)
{
    QImageReader reader(path);
    readByName(reader);
    return reader.read();
}

QPixmap readPixmapFile(const QString& path)
{
    return QPixmap::fromImage(readPictureFile(path));
}

QSize pictureFileSize(const QString& path)
{
    QImageReader reader(path);
    readByName(reader);
    return reader.size();
}
