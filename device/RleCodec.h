#pragma once

#include "imaging/ByteImage.h"

#include <QByteArray>
#include <QSize>

// The scanner's two bilevel run-length frame encodings and the multibyte29
// numbers of the MRV format. Decoders never read past their input nor write
// past the image; they log why they fail.
namespace RleCodec {

// The first byte of every MRV payload.
constexpr char kMrvVersion = 1;
constexpr quint32 kMultibyte29Max = (1u << 29) - 1;
constexpr int kUlvarSide = 480;
constexpr int kUlvarPixels = kUlvarSide * kUlvarSide;

// Reads one number at pos and advances pos past it; false (pos unchanged)
// when the input ends before the number does.
bool readMultibyte29(const uchar*& pos, const uchar* end, quint32& value);
// Appends value (at most kMultibyte29Max) in its shortest form.
void appendMultibyte29(QByteArray& out, quint32 value);

// Decodes width, height and runs (the bytes after the version byte). An image
// with a zero side decodes successfully to an image with no pixels; one beyond
// the frame bound (FrameLimits) is refused before anything is allocated.
// declared, when given, receives the size the header claimed once it was read.
bool decodeMrv(const uchar* data, qsizetype size, ByteImage& image, QSize* declared = nullptr);
// Encodes a picture as a version-1 MRV payload, pixels below threshold black.
QByteArray encodeMrv(const ByteImage& image, uchar threshold = 128);

// Decodes a whole Ulvar payload to a 480 x 480 image.
bool decodeUlvar(const QByteArray& payload, ByteImage& image);

} // namespace RleCodec
