#pragma once

#include "imaging/ByteImage.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRect>
#include <QString>

// Shared by the recognizer tests: the OCR data folder of the build, the
// rendered code lines and text lines under tests/imaging/data, all in the
// pipeline's polarity (ink 255 on 0).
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

// Text lines in a plain sans-serif face (data/text/make_text.py).
inline ByteImage loadText(const QString& file)
{
    ByteImage image;
    image.load(qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/tests/imaging/data/text/" + file);
    return image;
}

} // namespace fixtures
