#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// Reads one of the application's own picture files, in the format that its
// name says. Qt's own loading guesses the format from the content as well,
// and to guess it loads every picture-format module installed; they stay in
// memory for the life of the tray program. A PNG needs no module at all.
QImage readPictureFile(const QString& path);

// The same as a pixmap. Unlike QPixmap's own loading, it keeps no copy in the
// pixmap cache.
QPixmap readPixmapFile(const QString& path);

// Its size, from the file's header alone; invalid when it cannot be read.
QSize pictureFileSize(const QString& path);
