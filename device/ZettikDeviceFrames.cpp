// Image-frame messages of ZettikDevice: decoding, frame-rate statistics and
// the choice between the pipeline and the live preview.
#include "device/ZettikDevice.h"

#include "device/DeviceMessages.h"
#include "device/FrameLimits.h"
#include "device/RleCodec.h"
#include "imaging/CanvasLimits.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace {
// 40 ms gives "25.0" and 33 ms gives "30.3". Two frames within the same millisecond give "inf"
// instead of a division by zero.
QString frameRate(quint32 ms)
{
    return ms == 0 ? QStringLiteral("inf") : QString::number(1000.0 / ms, 'f', 1);
}

// Decodes a JPEG or PNG payload into picture; the error to report otherwise,
// naming the size when the header claimed more than `bound` allows: a frame
// must fit the canvas, an image the device stitched itself the picture budget.
QString readPicturePayload(const QByteArray& payload, QImage& picture, const QString& invalidText,
                           CanvasLimits::Bound bound = CanvasLimits::Bound::Canvas)
{
    QSize declared;
    switch (CanvasLimits::readPicture(payload, picture, &declared, bound)) {
    // The empty string means success and callers test for it with isEmpty(), so invalidText must
    // never be empty.
    case CanvasLimits::PictureStatus::Ok:
        return QString();
    case CanvasLimits::PictureStatus::TooLarge:
        return QStringLiteral("%1: %2").arg(
            invalidText, bound == CanvasLimits::Bound::Canvas
                             ? CanvasLimits::tooLargeText(declared.width(), declared.height())
                             : CanvasLimits::pictureTooLargeText(declared.width(), declared.height()));
    case CanvasLimits::PictureStatus::Unreadable:
        break;
    }
    return invalidText;
}

// The size a picture payload's header declares (invalid when it declares
// none), read without decoding a pixel.
QSize declaredPictureSize(const QByteArray& payload)
{
    QBuffer buffer;
    // The data goes in before open(), because QBuffer ignores setData() while it is open.
    buffer.setData(payload);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}
} // namespace

void ZettikDevice::handleFrame()
{
    switch (m_msgType) {
    case MsgMrvRleFrame:
        handleMrvFrame();
        break;
    case MsgUlvarRleFrame:
        handleUlvarFrame();
        break;
    case MsgJpegFrame:
        handleJpegFrame();
        break;
    // dispatch() sends five types here, so the two left at this point are the pre-stitched images.
    default:
        handlePreStitchedImage();
        break;
    }
}

// Returns the time since the previous frame and restarts the count, so a handler must call it once
// per frame. The frame handlers call it before decoding, so a frame that fails to decode still
// ends an interval. The unsigned subtraction survives a clock wrap: a last reading of 4294967290
// and a new one of 10 give 16.
quint32 ZettikDevice::takeFrameInterval()
{
    const quint32 now = clockMs();
    const quint32 ms = now - m_lastFrameMs;
    m_lastFrameMs = now;
    return ms;
}

void ZettikDevice::routeFrame(const ByteImage& frame)
{
    // When the host stitches, frames are the material for the result. Otherwise the result comes
    // from the device as one picture and the frames only feed the preview.
    if (!m_preStitched || m_overridePreStitched) {
        emit sigImage(frame);
    } else {
        emit sigPreview(frame);
    }
}

void ZettikDevice::handleMrvFrame()
{
    const quint32 ms = takeFrameInterval();
    ByteImage frame;
    QSize declared;
    // The size test comes first, so at(0) is not read from an empty payload and the decoder gets
    // at least one byte after the version. When an earlier test fails, decodeMrv() is not called
    // and declared stays invalid.
    const bool ok = m_payload.size() >= 2 && m_payload.at(0) == RleCodec::kMrvVersion &&
                    RleCodec::decodeMrv(reinterpret_cast<const uchar*>(m_payload.constData()) + 1, m_payload.size() - 1,
                                        frame, &declared);
    if (!ok) {
        // Later checks overwrite earlier reasons, so their order decides the message: an empty
        // payload or a single byte 1 reports an empty blob, while a single byte 2 reports unknown
        // version 2.
        QString reason = QStringLiteral("decoding error");
        if (declared.isValid() && !FrameLimits::fits(declared.width(), declared.height())) {
            reason = FrameLimits::tooLargeText(declared.width(), declared.height());
        }
        if (m_payload.size() <= 1) {
            reason = QStringLiteral("empty blob received");
        }
        if (!m_payload.isEmpty() && m_payload.at(0) != RleCodec::kMrvVersion) {
            // The qint8 step gives the same text on platforms where char is unsigned: byte 0xFF
            // shows as -1.
            reason = QStringLiteral("unknown RLE version %1").arg(int(qint8(m_payload.at(0))));
        }
        emit sigError(QStringLiteral("Invalid image format received: %1").arg(reason));
        return;
    }
    // A zero side is a successful decode without pixels, so it is reported as information and kept
    // away from routeFrame().
    if (frame.width == 0 || frame.height == 0) {
        emit sigInfo(QStringLiteral("Empty MRV RLE frame received"));
        return;
    }
    // arg() fills the lowest-numbered marker left, so the calls follow the numbers and not the
    // places in the text: the payload size comes last although %5 stands third.
    emit sigInfo(QStringLiteral("MRV RLE frame received, %1 x %2 pixels, %5 bytes, %3 ms, %4 fps")
                     .arg(frame.width)
                     .arg(frame.height)
                     .arg(ms)
                     .arg(frameRate(ms))
                     .arg(m_payload.size()));
    routeFrame(frame);
}

void ZettikDevice::handleUlvarFrame()
{
    const quint32 ms = takeFrameInterval();
    ByteImage frame;
    // This format always decodes to 480 x 480, so there is no declared size to check or to name in
    // the error.
    if (!RleCodec::decodeUlvar(m_payload, frame)) {
        emit sigError(QStringLiteral("Invalid image format received"));
        return;
    }
    emit sigInfo(QStringLiteral("Ulvar RLE frame received, %1 x %2 pixels, %3 ms, %4 fps")
                     .arg(frame.width)
                     .arg(frame.height)
                     .arg(ms)
                     .arg(frameRate(ms)));
    routeFrame(frame);
}

void ZettikDevice::handleJpegFrame()
{
    const quint32 ms = takeFrameInterval();
    const QString invalidText = QStringLiteral("Invalid JPEG frame received");
    // A frame is bounded tighter than a picture: its header is read first. The
    // decoded size is checked as well, should a decoder size it otherwise.
    const QSize declared = declaredPictureSize(m_payload);
    if (declared.isValid() && !FrameLimits::fits(declared.width(), declared.height())) {
        emit sigError(
            QStringLiteral("%1: %2").arg(invalidText, FrameLimits::tooLargeText(declared.width(), declared.height())));
        return;
    }
    QImage picture;
    QString error = readPicturePayload(m_payload, picture, invalidText);
    if (error.isEmpty() && !FrameLimits::fits(picture.width(), picture.height()))
        error = QStringLiteral("%1: %2").arg(invalidText, FrameLimits::tooLargeText(picture.width(), picture.height()));
    if (!error.isEmpty()) {
        emit sigError(error);
        return;
    }
    emit sigInfo(QStringLiteral("JPEG frame received, %1 x %2 pixels, %5 bytes, %3 ms, %4 fps")
                     .arg(picture.width())
                     .arg(picture.height())
                     .arg(ms)
                     .arg(frameRate(ms))
                     .arg(m_payload.size()));
    routeFrame(ByteImage(picture));
}

void ZettikDevice::handlePreStitchedImage()
{
    // The host builds the picture from the frames in this mode. Returning here leaves the scan
    // open or closed as it is, since the button release ends it.
    if (m_overridePreStitched) {
        emit sigInfo(QStringLiteral("Ignoring pre-stitched JPEG or PNG image"));
        return;
    }
    if (!m_preStitched) {
        emit sigError(QStringLiteral("Unexpected JPEG or PNG image because Start of Scan dedicated stitching to Host"));
    }
    QImage picture;
    const QString error = readPicturePayload(
        m_payload, picture, QStringLiteral("Invalid JPEG or PNG image format received"), CanvasLimits::Bound::Picture);
    if (!error.isEmpty()) {
        emit sigError(error);
        return;
    }
    emit sigInfo(QStringLiteral("JPEG or PNG image received, %1 x %2 pixels, %3 bytes")
                     .arg(picture.width())
                     .arg(picture.height())
                     .arg(m_payload.size()));
    // The image goes out before the scan is closed, so listeners receive it as part of that scan.
    // dispatch() has already appended this message, so closing the file next does not lose it.
    emit sigImage(ByteImage(picture));
    closeRecording();
}
