#pragma once

#include "imaging/ByteImage.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

// A line of text printed in a plain sans face, as a hand-held sweep brings it
// in: dark on white, turned clockwise on screen by `tiltDeg` about the
// picture's centre (so a positive tilt makes the line descend to the right).
// Needs a QGuiApplication (the offscreen platform will do).
namespace fixtures {

inline ByteImage textPicture(const QString& text, int pixelSize, double tiltDeg, int width, int height)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.translate(width / 2.0, height / 2.0);
    painter.rotate(tiltDeg);
    painter.drawText(QRectF(-width, -height / 2.0, 2.0 * width, height), Qt::AlignCenter, text);
    painter.end();
    return ByteImage(picture);
}

// The same in the pipeline's polarity after binarisation: ink 255 on 0.
inline ByteImage inkPicture(const QString& text, int pixelSize, double tiltDeg, int width, int height)
{
    ByteImage image = textPicture(text, pixelSize, tiltDeg, width, height);
    for (char& c : image.data)
        c = uchar(c) < 128 ? char(255) : char(0);
    return image;
}

} // namespace fixtures
