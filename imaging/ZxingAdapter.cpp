/*
 * Runs zxing-cpp's QR reader over a grey image and returns the raw payload bytes. The constructor
 * keeps the image's size and bytes, and readQr builds its view and hints from them on every call,
 * so one adapter can be tried with several settings.
 */
#include "imaging/ZxingAdapter.h"

#include <QPolygon>

#include <ZXing/ReadBarcode.h>

#include <exception>

ZxingAdapter::ZxingAdapter(const ByteImage& image) : m_width(image.width), m_height(image.height), m_data(image.data) {}

QByteArray ZxingAdapter::readQr(Binarizer binarizer, bool tryHarder, QRect* rect) const
{
    if (rect)
        *rect = QRect();
    // The view gets a bare pointer with a row stride equal to the width, so the buffer must hold
    // all rows unpadded: 640 x 480 needs 307200 bytes.
    if (m_width == 0 || m_height == 0 || m_data.size() < int(m_width) * int(m_height))
        return QByteArray();

    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setBinarizer(binarizer == Binarizer::GlobalHistogram ? ZXing::Binarizer::GlobalHistogram
                                                               : ZXing::Binarizer::LocalAverage);
    hints.setTryHarder(tryHarder);
    hints.setTryRotate(tryHarder);
    hints.setTryDownscale(tryHarder);

    const ZXing::ImageView view(reinterpret_cast<const uint8_t*>(m_data.constData()), m_width, m_height,
                                ZXing::ImageFormat::Lum, m_width);
    try {
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid())
            return QByteArray();
        const ZXing::ByteArray& bytes = result.bytes();
        // Copies the bytes out, since `result` ends with this block.
        QByteArray payload(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
        if (rect) {
            QPolygon points;
            for (const ZXing::PointI& p : result.position())
                points << QPoint(p.x, p.y);
            *rect = points.boundingRect();
        }
        return payload;
    } catch (const std::exception&) {
        // A decoder failure only means that no code was found.
        return QByteArray();
    }
}
