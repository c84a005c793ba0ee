#pragma once

#include "imaging/ByteImage.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRect>
#include <QString>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <cstring>
#include <string>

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

inline constexpr int kQuietZoneModules = 4;

// A QR code of `text` (UTF-8 source) stored in `charset`, `module` pixels per
// module, dark on white, placed at (left, top) of a white canvas.
inline ByteImage qrImage(const std::string& text, ZXing::CharacterSet charset, int module, int left = 0, int top = 0,
                         int canvas = 0)
{
    const ZXing::BitMatrix bits =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setEncoding(charset).setMargin(0).encode(text, 0, 0);
    const int side = (bits.width() + 2 * kQuietZoneModules) * module;
    const int size = qMax(canvas, side + qMax(left, top));
    ByteImage image{quint16(size), quint16(size)};
    image.data.fill(char(255));
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x) {
            if (!bits.get(x, y))
                continue;
            const int px = left + (x + kQuietZoneModules) * module;
            const int py = top + (y + kQuietZoneModules) * module;
            for (int dy = 0; dy < module; ++dy)
                memset(image.data.data() + (py + dy) * size + px, 0, size_t(module));
        }
    return image;
}

} // namespace fixtures
