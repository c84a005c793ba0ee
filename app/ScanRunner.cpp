/*
 * Plays one file through the pipeline and gathers what the worker threads report into a single
 * outcome. The constructor connects handlers that fill m_current under m_mutex; run() resets that
 * state, blocks until the device and then the processor have finished, and copies it out with
 * timings and the chosen item. toJson() turns such a copy into a report without touching the
 * runner.
 */
#include "app/ScanRunner.h"

#include "device/DeviceMessages.h"
#include "device/ZettikDevice.h"
#include "imaging/ImageProcessor.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutexLocker>

namespace {

constexpr double kNsPerMs = 1e6;

// Shared time base, started by its first caller. Callers hold m_mutex, so a handler's reading can
// be subtracted from one taken in run().
QElapsedTimer& runClock()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}

} // namespace

ScanRunner::ScanRunner(const QByteArray& dataPath, bool rclAllFonts) : m_pipeline(dataPath)
{
    ZettikDevice* device = m_pipeline.device();
    ImageProcessor* processor = m_pipeline.processor();
    processor->applyCoreSettings(false, rclAllFonts);
    processor->setFinds(true, true, true, false);

    // Direct connections run the handlers in the emitting thread. Queued ones would wait for this
    // object's event loop, which run() does not turn, and arrive after the outcome was copied.
    connect(
        device, &ZettikDevice::sigError, this,
        [this](const QString& text) {
            QMutexLocker lock(&m_mutex);
            m_current.errors << text;
        },
        Qt::DirectConnection);
    connect(
        device, &ZettikDevice::sigPreview, this,
        [this](const ByteImage& image) {
            QMutexLocker lock(&m_mutex);
            m_devicePreview = image;
        },
        Qt::DirectConnection);
    // A QR code the device read itself is the scan's result, as in the core.
    connect(
        device, &ZettikDevice::sigMessage, this,
        [this](quint16 type, const QVariant& data) {
            QMutexLocker lock(&m_mutex);
            // The flag is shared with the sigResult handler, so whichever result comes first wins.
            // m_resultNs stays -1 here, which leaves recognitionMs at 0.
            if (type != MsgQrCodeText || m_current.gotResult)
                return;
            ScanItem item;
            item.image = m_devicePreview;
            item.kind = ScanItemKind::QrCode;
            item.text = data.toByteArray();
            m_current.gotResult = true;
            m_current.image = m_devicePreview;
            m_current.results = {item};
        },
        Qt::DirectConnection);
    connect(
        processor, &ImageProcessor::sigScan, this,
        [this](bool start) {
            QMutexLocker lock(&m_mutex);
            if (!start)
                m_scanEndNs = runClock().nsecsElapsed();
        },
        Qt::DirectConnection);
    connect(
        processor, &ImageProcessor::sigResult, this,
        [this](const ByteImage& image, const ScanResults& results) {
            QMutexLocker lock(&m_mutex);
            if (m_current.gotResult)
                return; // one result per scan; a later one would be stored but not output
            m_resultNs = runClock().nsecsElapsed();
            m_current.gotResult = true;
            m_current.image = image;
            m_current.results = results;
        },
        Qt::DirectConnection);
    m_pipeline.start(false);
}

ScanRunner::~ScanRunner() = default;

// Call it for one file at a time, since m_current is shared and the lock is not held throughout,
// and never from a worker thread, which would block waiting for itself.
ScanOutcome ScanRunner::run(const QString& path)
{
    {
        // Released before playback: the handlers take the same mutex while this thread waits for
        // them, so holding it would deadlock.
        QMutexLocker lock(&m_mutex);
        m_current = ScanOutcome();
        m_current.file = path;
        m_scanEndNs = m_resultNs = -1;
        m_devicePreview = ByteImage();
        m_startNs = runClock().nsecsElapsed();
    }
    const bool recording = QFileInfo(path).suffix().compare("zkscan", Qt::CaseInsensitive) == 0;
    // Playback runs synchronously in the device's slot; the processor's queue
    // is first-in first-out, so once an empty call has passed through it every
    // frame and the scan end have been handled.
    m_pipeline.onDevice(
        [recording, path](ZettikDevice* device) {
            if (recording)
                device->onPlayZkscan(path);
            else
                device->onPlayFile(path);
        },
        Qt::BlockingQueuedConnection);
    m_pipeline.onProcessor([](ImageProcessor*) {}, Qt::BlockingQueuedConnection);

    QMutexLocker lock(&m_mutex);
    ScanOutcome outcome = m_current;
    outcome.totalMs = (runClock().nsecsElapsed() - m_startNs) / kNsPerMs;
    // With the scan end at 5,000,000 ns and the result at 12,500,000 ns this gives 7.5 ms. A
    // result that precedes the end keeps 0.
    if (outcome.gotResult && m_scanEndNs >= 0 && m_resultNs >= m_scanEndNs)
        outcome.recognitionMs = (m_resultNs - m_scanEndNs) / kNsPerMs;
    const ScanItem* chosen = chooseResultItem(outcome.results);
    // Finds the index by address, as equal items may occur twice. Unlike the pointer, an index
    // stays valid when the outcome is copied.
    for (int i = 0; chosen && i < outcome.results.size(); ++i) {
        if (&outcome.results.at(i) == chosen)
            outcome.chosen = i;
    }
    outcome.code = resultCode(chosen);
    return outcome;
}

// "text" is null when no item was chosen, which differs from a chosen item with empty text;
// "errors" appears only if there are some.
QJsonObject ScanRunner::toJson(const ScanOutcome& outcome)
{
    QJsonArray items;
    for (const ScanItem& item : outcome.results) {
        items.append(QJsonObject{{"kind", scanItemKindName(item.kind)},
                                 {"failed", item.failed},
                                 {"text", QString::fromUtf8(item.text)},
                                 {"x", item.x},
                                 {"y", item.y},
                                 {"width", item.image.width},
                                 {"height", item.image.height}});
    }
    QJsonObject json{{"file", outcome.file},
                     {"result", outcome.code},
                     {"resultName", resultCodeName(outcome.code)},
                     {"text", outcome.chosenItem() ? QJsonValue(outcome.chosenText()) : QJsonValue()},
                     {"items", items},
                     {"ms", QJsonObject{{"total", outcome.totalMs}, {"recognition", outcome.recognitionMs}}}};
    if (!outcome.errors.isEmpty())
        json.insert("errors", QJsonArray::fromStringList(outcome.errors));
    return json;
}
