#pragma once

#include <QByteArray>
#include <QRect>

#include "imaging/ByteImage.h"

// Presents a ByteImage to zxing-cpp as a grey image view over its bytes
// (shared, not copied) and reads a QR code from it.
class ZxingAdapter
{
public:
    enum class Binarizer {
        GlobalHistogram,
        // zxing-cpp's default local-average (hybrid) binarizer.
        LocalAverage
    };

    explicit ZxingAdapter(const ByteImage& image);

    quint16 width() const { return m_width; }
    quint16 height() const { return m_height; }

    // The payload bytes as stored in the code (no character-set
    // conversion); empty when no QR code was decoded. `rect` (when given)
    // receives the bounding rectangle of the code's corner points.
    QByteArray readQr(Binarizer binarizer, bool tryHarder, QRect* rect) const;

private:
    quint16 m_width = 0;
    quint16 m_height = 0;
    QByteArray m_data;
};
