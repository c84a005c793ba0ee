// The device receive path: the receive state machine with its byte-order
// recovery, the dispatch and every frame decoder behind it, fed in pieces
// whose sizes come from the input, as the link delivers them.
#include "FuzzCheck.h"
#include "FuzzImages.h"

#include "support/FeedDevice.h"

#include "device/ZettikDevice.h"
#include "imaging/CanvasLimits.h"

#include <QMetaObject>

namespace {

ZettikDevice* device()
{
    static ZettikDevice* instance = [] {
        auto* d = new ZettikDevice;
        d->onSetEmitAllData(true);
        QObject::connect(d, &ZettikDevice::sigImage,
                         [](const ByteImage& image) { FuzzCheck::requireBoundedImage(image); });
        QObject::connect(d, &ZettikDevice::sigPreview,
                         [](const ByteImage& image) { FuzzCheck::requireBoundedFrame(image); });
        return d;
    }();
    return instance;
}

} // namespace

// The first byte chooses the piece size and the pre-stitched override; the
// rest is the byte stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 256 * 1024)
        return 0;
    ZettikDevice* d = device();
    const int piece = 1 + (data[0] & 0x7F) * 8;
    d->onSetOverridePreStitched(data[0] & 0x80);
    const QByteArray stream = FuzzCheck::bytes(data + 1, size - 1);
    FeedDevice source;
    for (int at = 0; at < stream.size() && source.isOpen(); at += piece) {
        source.feed(stream.mid(at, piece));
        d->parse(&source, false);
    }
    // A new connection starts from a clean receiver.
    QMetaObject::invokeMethod(d, "onConnected", Q_ARG(int, 0));
    return 0;
}
