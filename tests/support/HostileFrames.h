#pragma once

// Frames and files whose headers claim far more pixels than their few bytes
// carry, for the tests of the size bounds and the fuzz harness. Everything is
// made here, so no binary blob sits in the repository.

#include "device/DeviceFrame.h"
#include "device/DeviceMessages.h"
#include "device/RleCodec.h"
#include "device/ScanRecorder.h"

#include <QBuffer>
#include <QImage>

namespace HostileFrames {

// An MRV payload declaring width x height with a single black run of `run` pixels.
inline QByteArray mrvClaiming(quint32 width, quint32 height, quint32 run = 1)
{
    QByteArray payload(1, RleCodec::kMrvVersion);
    RleCodec::appendMultibyte29(payload, width);
    RleCodec::appendMultibyte29(payload, height);
    RleCodec::appendMultibyte29(payload, run);
    return payload;
}

inline QByteArray encoded(const char* format, int width = 8, int height = 8)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    picture.fill(200);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

inline quint32 crc32(const char* data, int size)
{
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        crc ^= uchar(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes `value` big-endian over `bytes` at `offset`, byte by byte and only
// within the array (an encoder that failed leaves it empty).
inline void putBigEndian(QByteArray& bytes, int offset, quint32 value, int size)
{
    if (offset < 0 || offset + size > bytes.size())
        return;
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char(value >> (8 * (size - 1 - i)));
}

// A valid 8 x 8 PNG whose header (with a correct checksum) claims width x height.
inline QByteArray pngClaiming(quint32 width, quint32 height)
{
    constexpr int kIhdrType = 12; // after the signature and the chunk length
    constexpr int kIhdrData = kIhdrType + 4;
    constexpr int kIhdrCrc = kIhdrData + 13;
    QByteArray png = encoded("PNG");
    if (png.size() < kIhdrCrc + 4)
        return QByteArray();
    putBigEndian(png, kIhdrData, width, 4);
    putBigEndian(png, kIhdrData + 4, height, 4);
    putBigEndian(png, kIhdrCrc, crc32(png.constData() + kIhdrType, kIhdrCrc - kIhdrType), 4);
    return png;
}

// A baseline 8 x 8 JPEG whose frame header claims width x height (the decoder
// itself refuses sides above 65500).
inline QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray jpeg = encoded("JPEG");
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        return QByteArray();
    // marker (2), length (2), precision (1), height (2), width (2)
    putBigEndian(jpeg, sof + 5, height, 2);
    putBigEndian(jpeg, sof + 7, width, 2);
    return jpeg;
}

// A ".zkscan" recording of one host-stitched scan made of `frames` copies of
// one MRV frame payload.
inline QByteArray mrvRecording(int frames, const QByteArray& frame)
{
    auto record = [](quint16 type, const QByteArray& payload) {
        const QByteArray message = DeviceFrame::build(type, payload);
        return ScanRecorder::record(0, message.left(DeviceFrame::kHeaderSize), message.mid(DeviceFrame::kHeaderSize));
    };
    QByteArray file = ScanRecorder::magic() + '\0';
    file += record(MsgScanButtonPressed, QByteArray());
    for (int i = 0; i < frames; ++i)
        file += record(MsgMrvRleFrame, frame);
    file += record(MsgScanButtonReleased, QByteArray());
    return file;
}

// A recording of `frames` MRV frames that each claim side x side pixels in a
// few bytes: a decompression bomb.
inline QByteArray mrvBombRecording(int frames, quint32 side)
{
    return mrvRecording(frames, mrvClaiming(side, side));
}

// A recording of `frames` identical MRV frames of width x height, each fully
// painted (black above, white below) in a few bytes: a scanner, or a peer on
// the link, that sends the same large view over and over.
inline QByteArray mrvStillRecording(int frames, quint32 width, quint32 height)
{
    const quint32 half = width * (height / 2);
    QByteArray frame = mrvClaiming(width, height, half);
    RleCodec::appendMultibyte29(frame, width * height - half);
    return mrvRecording(frames, frame);
}

} // namespace HostileFrames
