#pragma once

#include <QIconEngine>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

// An icon whose pictures stay in their files: a picture is read when a size
// of it is asked for and dropped once drawn. The application's icon is drawn
// now and then (the tray, a window's frame), and holding it decoded at every
// size it ships in kept about a quarter of a megabyte resident for the whole
// session, the 256-pixel picture most of it.
class FileIconEngine : public QIconEngine
{
public:
    // Files that cannot be read as pictures are left out.
    explicit FileIconEngine(const QStringList& files);

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    struct Picture
    {
        QString file;
        QSize size;
    };

    FileIconEngine() = default;
    const Picture* bestFor(const QSize& size) const;

    // Smallest first.
    QVector<Picture> m_pictures;
};
