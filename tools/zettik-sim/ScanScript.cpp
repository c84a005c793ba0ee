/*
 * Turns a file into the list of timed messages that a simulated scan sends. A recording is run
 * through a MessageReceiver, which cuts it back into messages, and the recorded times become
 * delays. A picture is cut into overlapping frames set between a button press and a button
 * release. Both ways append to the caller's list, and each delay is the wait before its own
 * message.
 */
#include "ScanScript.h"

#include "device/DeviceFrame.h"
#include "device/DeviceMessages.h"
#include "device/MessageReceiver.h"
#include "device/RleCodec.h"
#include "device/ScanRecorder.h"
#include "imaging/ByteImage.h"

#include <QFile>
#include <QFileInfo>

namespace ScanScript {

namespace {
// Recorded pauses longer than this (the user hesitating) are shortened.
constexpr int kMaxRecordedPauseMs = 1000;
// Frames of a picture: camera window width and the advance between frames,
// so that consecutive frames overlap by kFrameWidth - kFrameStep columns.
constexpr int kFrameWidth = 320;
constexpr int kFrameStep = 120;
constexpr int kReleaseDelayMs = 50;
} // namespace

bool fromZkscan(const QString& path, QList<ScanStep>& steps, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!ScanRecorder::readPrefix(file)) {
        error = QStringLiteral("not a scan recording: %1").arg(path);
        return false;
    }
    quint32 lastTime = 0;
    quint32 time = 0;
    bool first = true;
    MessageReceiver receiver(
        [&](quint16, const QByteArray& header, const QByteArray& payload) {
            // Messages stamped 5000, 5040 and 9000 get the delays 0, 40 and 1000: the first goes
            // out at once and the last gap of 3960 is capped.
            const int delay = first ? 0 : int(qMin<quint32>(time - lastTime, kMaxRecordedPauseMs));
            steps.append({delay, header + payload});
            lastTime = time;
            first = false;
        },
        [&](const QString& text) { error = text; });
    ScanRecorder::replay(file, receiver, [&](quint32 stamp) { time = stamp; });
    // Success is judged by the error text alone, so the caller has to pass it in empty. Steps
    // collected before an error stay in the list.
    return error.isEmpty();
}

bool fromPicture(const QString& path, int frameMs, QList<ScanStep>& steps, QString& error)
{
    ByteImage picture;
    if (!picture.load(path) || picture.isEmpty()) {
        error = QStringLiteral("cannot load picture %1").arg(path);
        return false;
    }
    steps.append({0, DeviceFrame::build(MsgScanButtonPressed, QByteArray())});
    const int width = picture.width;
    const int frameWidth = qMin(kFrameWidth, width);
    for (int left = 0;; left += kFrameStep) {
        // The last frame is moved left to end at the picture's edge. A width of 500 gives frames
        // at 0, 120 and 180 (not 240), and the loop stops as 180 + 320 reaches 500. A picture of
        // 320 columns or fewer gives a single frame.
        const int clampedLeft = qMin(left, width - frameWidth);
        const ByteImage frame = picture.subImage(clampedLeft, 0, clampedLeft + frameWidth, picture.height);
        steps.append({frameMs, DeviceFrame::build(MsgMrvRleFrame, RleCodec::encodeMrv(frame))});
        if (clampedLeft + frameWidth >= width) {
            break;
        }
    }
    steps.append({kReleaseDelayMs, DeviceFrame::build(MsgScanButtonReleased, QByteArray())});
    return true;
}

bool fromFile(const QString& path, int frameMs, QList<ScanStep>& steps, QString& error)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("zkscan"), Qt::CaseInsensitive) == 0) {
        return fromZkscan(path, steps, error);
    }
    return fromPicture(path, frameMs, steps, error);
}

} // namespace ScanScript
