/*
 * Turns the scanner's two run-length formats into images of one byte per pixel, and writes the MRV
 * one. MRV is a width and height followed by alternating run lengths, black first, all as numbers
 * of one to four bytes. Ulvar is a white image of fixed size onto which records of column and
 * length paint black. Both decoders check a run against the pixel count before painting it, and
 * set the caller's image only on success.
 */
#include "device/RleCodec.h"

#include "device/FrameLimits.h"

#include <QDebug>

#include <cstring>

namespace RleCodec {

namespace {
constexpr int kMultibyte29MaxBytes = 4;
constexpr uchar kContinuation = 0x80;
constexpr uchar kLow7 = 0x7F;
constexpr uchar kBlack = 0x00;
constexpr uchar kWhite = 0xFF;
constexpr uchar kUlvarRowSeparator = 0xFF;
constexpr uchar kUlvarLow6 = 0x3F;
constexpr int kUlvarHighShift = 6;

// One 14-bit Ulvar number at data[i]; false when its bytes run past the end.
bool readUlvar14(const uchar* data, qsizetype size, qsizetype& i, quint32& value)
{
    if (i >= size) {
        return false;
    }
    const uchar first = data[i];
    if (!(first & kContinuation)) {
        value = first;
        i += 1;
        return true;
    }
    if (i + 1 >= size) {
        return false;
    }
    // The first byte gives the low six bits and the second the eight above them: 0x85 0x02 reads
    // as 2 * 64 + 5 = 133. Bit 6 of the first byte is dropped.
    value = (quint32(data[i + 1]) << kUlvarHighShift) | (first & kUlvarLow6);
    i += 2;
    return true;
}

ByteImage makeImage(quint32 width, quint32 height, QByteArray pixels)
{
    ByteImage image;
    image.width = quint16(width);
    image.height = quint16(height);
    image.data = std::move(pixels);
    return image;
}
} // namespace

// Moves pos only on success; a number cut off by end leaves pos and value untouched. 0x82 0x40
// gives 2 * 128 + 64 = 320.
bool readMultibyte29(const uchar*& pos, const uchar* end, quint32& value)
{
    const qsizetype left = end - pos;
    quint32 v = 0;
    for (int i = 0; i < kMultibyte29MaxBytes; ++i) {
        if (i >= left) {
            return false;
        }
        const uchar b = pos[i];
        // The fourth byte has no continuation flag, so all its bits count: 3 * 7 + 8 = 29.
        if (i == kMultibyte29MaxBytes - 1) {
            v = (v << 8) | b;
        } else {
            v = (v << 7) | (b & kLow7);
            if (!(b & kContinuation)) {
                pos += i + 1;
                value = v;
                return true;
            }
        }
    }
    pos += kMultibyte29MaxBytes;
    value = v;
    return true;
}

// Counterpart of readMultibyte29, using the fewest bytes. Bits above the 29th are cut off without
// an error.
void appendMultibyte29(QByteArray& out, quint32 value)
{
    value &= kMultibyte29Max;
    // The last of four bytes carries eight bits, so the shifts here are 22, 15 and 8 instead of 14
    // and 7.
    if (value >= (1u << 21)) {
        out.append(char(kContinuation | ((value >> 22) & kLow7)));
        out.append(char(kContinuation | ((value >> 15) & kLow7)));
        out.append(char(kContinuation | ((value >> 8) & kLow7)));
        out.append(char(value & 0xFF));
        return;
    }
    if (value >= (1u << 14)) {
        out.append(char(kContinuation | (value >> 14)));
    }
    if (value >= (1u << 7)) {
        out.append(char(kContinuation | ((value >> 7) & kLow7)));
    }
    out.append(char(value & kLow7));
}

// data must start at the width: the version byte that encodeMrv writes first is not read here.
bool decodeMrv(const uchar* data, qsizetype size, ByteImage& image, QSize* declared)
{
    const uchar* pos = data;
    const uchar* const end = data + size;
    quint32 width = 0;
    quint32 height = 0;
    if (!readMultibyte29(pos, end, width)) {
        qCritical() << "%%% RLE expecting width (multibyte29)";
        return false;
    }
    if (!readMultibyte29(pos, end, height)) {
        qCritical() << "%%% RLE expecting height (multibyte29)";
        return false;
    }
    // Set before the bound check, so the caller learns the size of a refused image too.
    if (declared)
        *declared = QSize(int(width), int(height));
    const quint64 total = quint64(width) * height;
    // The header alone decides the one allocation; nine bytes may claim 4096 x 4096.
    // An image without pixels costs nothing and stays the empty frame it is.
    if (total > 0 && !FrameLimits::fits(width, height)) {
        qCritical() << "%%% RLE image size refused:" << FrameLimits::tooLargeText(width, height);
        return false;
    }
    QByteArray pixels(static_cast<int>(total), static_cast<char>(kBlack));
    uchar* out = reinterpret_cast<uchar*>(pixels.data());
    quint64 position = 0;
    uchar colour = kBlack;
    int n = 0;
    while (pos < end) {
        ++n;
        quint32 length = *pos;
        // Most runs of a text band are short: take one-byte lengths without the general reader.
        if (length < kContinuation) {
            ++pos;
        } else if (!readMultibyte29(pos, end, length)) {
            qCritical() << "%%% RLE length nr" << n << "invalid multibyte29";
            return false;
        }
        // The sum is 64 bits wide, so a huge length cannot wrap past the check.
        if (position + length > total) {
            qCritical() << "%%% RLE length nr" << n << ": value" << length << "is out of bounds";
            return false;
        }
        // The buffer starts black, so only white runs need painting.
        if (colour == kWhite && length > 0) {
            std::memset(out + position, kWhite, length);
        }
        position += length;
        colour = colour == kBlack ? kWhite : kBlack;
    }
    // Runs that stop short are accepted; the pixels they leave out stay black.
    if (position != total) {
        qWarning() << "!!! RLE sequence of length doesn't match image size:" << position << "!=" << total;
    }
    image = makeImage(width, height, std::move(pixels));
    return true;
}

// Pixels below threshold count as black. The first run is always a black one, so two white pixels
// and then a black one give the lengths 0, 2, 1.
QByteArray encodeMrv(const ByteImage& image, uchar threshold)
{
    QByteArray out(1, kMrvVersion);
    appendMultibyte29(out, image.width);
    appendMultibyte29(out, image.height);
    const qsizetype total = qMin(qsizetype(image.data.size()), qsizetype(image.width) * image.height);
    const uchar* px = reinterpret_cast<const uchar*>(image.data.constData());
    bool black = true;
    qsizetype i = 0;
    while (i < total) {
        qsizetype start = i;
        while (i < total && (px[i] < threshold) == black) {
            ++i;
        }
        appendMultibyte29(out, quint32(i - start));
        black = !black;
    }
    return out;
}

static_assert(FrameLimits::fits(kUlvarSide, kUlvarSide), "Ulvar frames must be frames the pipeline takes");

bool decodeUlvar(const QByteArray& payload, ByteImage& image)
{
    QByteArray pixels(kUlvarPixels, char(kWhite));
    uchar* out = reinterpret_cast<uchar*>(pixels.data());
    const uchar* data = reinterpret_cast<const uchar*>(payload.constData());
    const qsizetype size = payload.size();
    qint64 rowStart = 0;
    qsizetype i = 0;
    while (i < size) {
        if (data[i] == kUlvarRowSeparator) {
            // A separator at the very start belongs to row 0; each later one moves down a row, so
            // consecutive separators leave white rows.
            if (i > 0) {
                rowStart += kUlvarSide;
            }
            ++i;
            continue;
        }
        quint32 column = 0;
        quint32 length = 0;
        // A record cut off by the end of the payload fails the frame: its run is unknown.
        if (!readUlvar14(data, size, i, column) || !readUlvar14(data, size, i, length)) {
            return false;
        }
        // column may exceed the row width and a run may cross into the next row; just the end of
        // the image bounds them.
        const qint64 first = rowStart + column;
        if (length > 0 && first + length > kUlvarPixels) {
            return false;
        }
        if (length > 0) {
            std::memset(out + first, kBlack, length);
        }
    }
    image = makeImage(kUlvarSide, kUlvarSide, std::move(pixels));
    return true;
}

} // namespace RleCodec
