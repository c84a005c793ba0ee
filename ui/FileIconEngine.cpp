/*
 * Builds an icon from a list of picture files and decodes one only on demand. The constructor
 * records each usable file with its size, smallest area first. Painting asks for a pixmap in
 * device pixels, which picks a file through that order, reads it, shrinks it if needed and lets
 * the style adapt it to the mode. Size queries use the recorded sizes alone and open no file.
 */
#include "ui/FileIconEngine.h"

#include "ui/PictureFile.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace {

const char kEngineKey[] = "FileIconEngine";

qint64 area(const QSize& size)
{
    // Widening one factor first keeps the product from overflowing int.
    return qint64(size.width()) * size.height();
}

// An icon is never drawn larger than asked: a bigger picture is scaled down
// to fit, a smaller one is left as it is.
QSize fitted(const QSize& picture, const QSize& wanted)
{
    if (picture.width() <= wanted.width() && picture.height() <= wanted.height())
        return picture;
    return picture.scaled(wanted, Qt::KeepAspectRatio);
}

} // namespace

FileIconEngine::FileIconEngine(const QStringList& files)
{
    for (const QString& file : files) {
        const QSize size = pictureFileSize(file);
        if (size.isValid() && !size.isEmpty())
            m_pictures.append({file, size});
    }
    // The lookup in bestFor relies on this order; files of equal area keep the order they were
    // given in.
    std::stable_sort(m_pictures.begin(), m_pictures.end(),
                     [](const Picture& a, const Picture& b) { return area(a.size) < area(b.size); });
}

// The smallest picture that covers the size, else the largest there is.
const FileIconEngine::Picture* FileIconEngine::bestFor(const QSize& size) const
{
    if (m_pictures.isEmpty())
        return nullptr;
    // With 16, 32 and 48 pixel squares, a request for 24 gives 32 and one for 64 falls through to
    // 48.
    for (const Picture& picture : m_pictures) {
        if (picture.size.width() >= size.width() && picture.size.height() >= size.height())
            return &picture;
    }
    return &m_pictures.last();
}

QPixmap FileIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State)
{
    const Picture* picture = bestFor(size);
    if (!picture || size.isEmpty())
        return QPixmap();
    QPixmap pixmap = readPixmapFile(picture->file);
    if (pixmap.isNull())
        return pixmap;
    const QSize target = fitted(pixmap.size(), size);
    if (target != pixmap.size())
        pixmap = pixmap.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A style that generates nothing for the mode leaves the plain picture in use.
    if (mode != QIcon::Normal && QApplication::style()) {
        QStyleOption option;
        option.palette = QApplication::palette();
        const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        if (!generated.isNull())
            return generated;
    }
    return pixmap;
}

void FileIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    // On a screen with ratio 2, a 16x16 rect asks for a 32x32 picture, so the icon stays sharp.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap picture = pixmap(rect.size() * ratio, mode, state);
    if (!picture.isNull())
        painter->drawPixmap(rect, picture);
}

QSize FileIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    const Picture* picture = bestFor(size);
    return picture ? fitted(picture->size, size) : QSize();
}

QList<QSize> FileIconEngine::availableSizes(QIcon::Mode, QIcon::State) const
{
    QList<QSize> sizes;
    for (const Picture& picture : m_pictures)
        sizes.append(picture.size);
    return sizes;
}

QIconEngine* FileIconEngine::clone() const
{
    // Copying the list spares the clone from probing the files again.
    auto* copy = new FileIconEngine;
    copy->m_pictures = m_pictures;
    return copy;
}

QString FileIconEngine::key() const
{
    return QLatin1String(kEngineKey);
}
