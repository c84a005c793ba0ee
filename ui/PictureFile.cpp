#include "ui/PictureFile.h"

#include <QFileInfo>
#include <QImageReader>

QImage readPictureFile(const QString& path)
{
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QPixmap readPixmapFile(const QString& path)
{
    return QPixmap::fromImage(readPictureFile(path));
}
