#pragma once

#include "imaging/ByteImage.h"

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>

// Shared by the recognizer tests: the OCR data folder of the build, the
// rendered code lines under tests/imaging/data/codelines and text rendered on
// the fly, all in the pipeline's polarity (ink 255 on 0).
namespace fixtures {

inline QByteArray dataPath()
{
    return qgetenv("ZETTIK_BIN_DIR");
}

struct RenderedLine
{
    QString file;
    QByteArray text;
    QList<QRect> glyphBoxes; // one per non-blank character, exclusive right/bottom
};

inline QString codelineDir()
{
    return qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/tests/imaging/data/codelines/";
}

inline QList<RenderedLine> renderedLines()
{
    QList<RenderedLine> lines;
    QFile file(codelineDir() + "lines.tsv");
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& row : file.readAll().split('\n')) {
        const QList<QByteArray> cols = row.split('\t');
        if (cols.size() != 3)
            continue;
        RenderedLine line{QString::fromLatin1(cols[0]), cols[1], {}};
        for (const QByteArray& box : cols[2].split(' ')) {
            const QList<QByteArray> v = box.split(',');
            if (v.size() == 4)
                line.glyphBoxes << QRect(QPoint(v[0].toInt(), v[1].toInt()),
                                         QPoint(v[2].toInt() - 1, v[3].toInt() - 1));
        }
        lines << line;
    }
    return lines;
}

inline ByteImage loadLine(const QString& file)
{
    ByteImage image;
    image.load(codelineDir() + file);
    return image;
}

// Text lines drawn in a plain sans-serif face, turned to ink 255 on 0.
inline ByteImage renderText(const QStringList& lines, int pixelSize = 32)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    const int lineHeight = pixelSize * 2;
    QImage canvas(pixelSize * 24, lineHeight * lines.size() + pixelSize, QImage::Format_Grayscale8);
    canvas.fill(255);
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(pixelSize, pixelSize + lineHeight * i + pixelSize, lines.at(i));
    painter.end();
    ByteImage image(quint16(canvas.width()), quint16(canvas.height()));
    for (int y = 0; y < canvas.height(); ++y) {
        const uchar* row = canvas.constScanLine(y);
        for (int x = 0; x < canvas.width(); ++x)
            image.data[y * canvas.width() + x] = char(row[x] < 128 ? 255 : 0);
    }
    return image;
}

} // namespace fixtures
