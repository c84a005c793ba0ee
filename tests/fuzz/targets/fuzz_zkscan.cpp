// The .zkscan reader: the magic, then records of clock reading, raw header and
// payload, replayed through the receiver into the device's dispatch.
#include "FuzzCheck.h"
#include "FuzzImages.h"

#include "device/DeviceFrame.h"
#include "device/MessageReceiver.h"
#include "device/ScanRecorder.h"
#include "device/ZettikDevice.h"
#include "imaging/CanvasLimits.h"

#include <QBuffer>

namespace {

struct Player
{
    ZettikDevice device;

    Player()
    {
        QObject::connect(&device, &ZettikDevice::sigImage,
                         [](const ByteImage& image) { FuzzCheck::requireBoundedImage(image); });
        QObject::connect(&device, &ZettikDevice::sigPreview,
                         [](const ByteImage& image) { FuzzCheck::requireBoundedFrame(image); });
    }
};

Player* player()
{
    static Player* instance = new Player;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const QByteArray bytes = FuzzCheck::bytes(data, size);

    // The reader alone: a file it accepts whole has been read to its end.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (ScanRecorder::readPrefix(buffer)) {
        MessageReceiver receiver(
            [](quint16, const QByteArray& header, const QByteArray&) {
                FuzzCheck::require(header.size() == DeviceFrame::kHeaderSize, "a message without its whole header");
            },
            [](const QString&) {});
        if (ScanRecorder::replay(buffer, receiver))
            FuzzCheck::require(!buffer.isOpen() || buffer.atEnd(), "a file accepted whole was not read to its end");
    }

    // The same bytes through the device's playback and dispatch, from memory:
    // the file variant only opens the file.
    QBuffer recording;
    recording.setData(bytes);
    recording.open(QIODevice::ReadOnly);
    player()->device.playZkscan(recording, QStringLiteral("input.zkscan"));
    return 0;
}
