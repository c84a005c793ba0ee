// The frame decoders on their own: MRV and Ulvar run-length payloads, the
// multibyte29 numbers (frames within the frame bound), and JPEG/PNG pictures
// checked against the canvas before they are decoded. Headers may claim any size.
#include "FuzzCheck.h"
#include "FuzzImages.h"

#include "device/RleCodec.h"
#include "imaging/CanvasLimits.h"

#include <QImage>

#include <vector>

// The first byte chooses the decoder; the rest is its input, copied into a
// block of exactly its size so that any read past it is caught.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 256 * 1024)
        return 0;
    const std::vector<uchar> exact(data + 1, data + size);
    const uchar* begin = exact.data();
    const uchar* end = begin + exact.size();
    switch (data[0] % 4) {
    case 0: {
        ByteImage image;
        QSize declared;
        if (RleCodec::decodeMrv(begin, qsizetype(exact.size()), image, &declared)) {
            FuzzCheck::requireBoundedFrame(image);
            // A side beyond the frame bound is accepted only with no pixels at all.
            if (FrameLimits::fits(declared.width(), declared.height()))
                FuzzCheck::require(image.width == declared.width() && image.height == declared.height(),
                                   "MRV image differs from its declared size");
        }
        break;
    }
    case 1: {
        ByteImage image;
        if (RleCodec::decodeUlvar(FuzzCheck::bytes(begin, exact.size()), image)) {
            FuzzCheck::requireBoundedFrame(image);
            FuzzCheck::require(image.width == RleCodec::kUlvarSide && image.height == RleCodec::kUlvarSide,
                               "Ulvar image is not 480 x 480");
        }
        break;
    }
    case 2: {
        const uchar* pos = begin;
        quint32 value = 0;
        while (pos < end) {
            const uchar* before = pos;
            if (!RleCodec::readMultibyte29(pos, end, value)) {
                FuzzCheck::require(pos == before, "a failed multibyte29 read moved on");
                break;
            }
            FuzzCheck::require(pos > before && pos <= end, "multibyte29 read went nowhere or past the end");
            FuzzCheck::require(value <= RleCodec::kMultibyte29Max, "multibyte29 value over 29 bits");
            QByteArray again;
            RleCodec::appendMultibyte29(again, value);
            const uchar* back = reinterpret_cast<const uchar*>(again.constData());
            quint32 reread = 0;
            FuzzCheck::require(RleCodec::readMultibyte29(back, back + again.size(), reread) && reread == value,
                               "multibyte29 does not read back what it wrote");
        }
        break;
    }
    default: {
        QImage picture;
        QSize declared;
        if (CanvasLimits::readPicture(FuzzCheck::bytes(begin, exact.size()), picture, &declared) ==
            CanvasLimits::PictureStatus::Ok) {
            FuzzCheck::require(CanvasLimits::fitsCanvas(picture.width(), picture.height()),
                               "picture larger than the canvas");
        }
        break;
    }
    }
    return 0;
}
