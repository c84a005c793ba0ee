/*
 * Plays one scan file at a time through a device object and an image processor, each in its own
 * thread, and gathers what they emit into a single outcome. Frames pass from the device to the
 * processor's queue; errors, previews, results and time stamps are written under one mutex by
 * handlers running on the emitting thread. A run clears that shared state, blocks until both
 * threads have worked through the file, then copies the state and derives the timings and the
 * chosen item.
 */
#include "ScanRunner.h"

#include "device/DeviceMessages.h"
#include "device/ZettikDevice.h"
#include "imaging/ImageProcessor.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutexLocker>

namespace {

constexpr double kNsPerMs = 1e6;

// Shared time base, started by the first call. The callers hold m_mutex, which also keeps two
// threads from starting it at once.
QElapsedTimer& runClock()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}

} // namespace

ScanRunner::ScanRunner(const QByteArray& dataPath, bool rclAllFonts)
{
    ZettikDevice::registerMetaTypes();
    m_device = new ZettikDevice();
    m_processor = new ImageProcessor(nullptr, dataPath);
    m_processor->applyCoreSettings(false, rclAllFonts);
    m_processor->setFinds(true, true, true, false);

    // An automatic connection picks its type when the signal is emitted; the objects live in
    // different threads by then, so this call is queued.
    connect(m_device, &ZettikDevice::sigScan, m_processor, &ImageProcessor::onScanStartStop);
    // Directly: the processor counts the frames waiting for it as they are posted.
    connect(m_device, &ZettikDevice::sigImage, m_processor, &ImageProcessor::postFrame, Qt::DirectConnection);
    // Direct, like the handlers below: queued to this object, the text would wait for the caller's
    // event loop and miss the outcome that run() returns.
    connect(
        m_device, &ZettikDevice::sigError, this,
        [this](const QString& text) {
            QMutexLocker lock(&m_mutex);
            m_current.errors << text;
        },
        Qt::DirectConnection);
    connect(
        m_device, &ZettikDevice::sigPreview, this,
        [this](const ByteImage& image) {
            QMutexLocker lock(&m_mutex);
            m_devicePreview = image;
        },
        Qt::DirectConnection);
    // A QR code the device read itself is the scan's result, as in the core.
    connect(
        m_device, &ZettikDevice::sigMessage, this,
        [this](quint16 type, const QVariant& data) {
            QMutexLocker lock(&m_mutex);
            // The first result of a run wins, whether it comes from the device or the processor.
            if (type != MsgQrCodeText || m_current.gotResult)
                return;
            ScanItem item;
            // The image is the last preview of this run, or an empty one if none came before the
            // message.
            item.image = m_devicePreview;
            item.kind = ScanItemKind::QrCode;
            item.text = data.toByteArray();
            m_current.gotResult = true;
            m_current.image = m_devicePreview;
            m_current.results = {item};
        },
        Qt::DirectConnection);
    connect(
        m_processor, &ImageProcessor::sigScan, this,
        [this](bool start) {
            QMutexLocker lock(&m_mutex);
            if (!start)
                m_scanEndNs = runClock().nsecsElapsed();
        },
        Qt::DirectConnection);
    connect(
        m_processor, &ImageProcessor::sigResult, this,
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

    m_deviceThread.setObjectName(QStringLiteral("Device Thread"));
    m_processorThread.setObjectName(QStringLiteral("Processor Thread"));
    m_device->moveToThread(&m_deviceThread);
    m_processor->moveToThread(&m_processorThread);
    m_deviceThread.start();
    m_processorThread.start();
}

ScanRunner::~ScanRunner()
{
    // Each object is deleted in its own thread, so both event loops must still be running here.
    // The device goes first, so it can't post frames to a deleted processor.
    QMetaObject::invokeMethod(
        m_device, [this] { delete m_device; }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        m_processor, [this] { delete m_processor; }, Qt::BlockingQueuedConnection);
    m_deviceThread.quit();
    m_processorThread.quit();
    m_deviceThread.wait();
    m_processorThread.wait();
}

// Must not be called from the device or processor thread, where the blocking calls would deadlock.
ScanOutcome ScanRunner::run(const QString& path)
{
    {
        // The lock ends with this block: the handlers take the same mutex while run() waits for
        // their threads, so holding it would deadlock.
        QMutexLocker lock(&m_mutex);
        m_current = ScanOutcome();
        m_current.file = path;
        m_scanEndNs = m_resultNs = -1;
        m_devicePreview = ByteImage();
        m_startNs = runClock().nsecsElapsed();
    }
    if (!QFileInfo(path).isFile()) {
        QMutexLocker lock(&m_mutex);
        m_current.errors << QStringLiteral("No such file: %1").arg(path);
    }
    const char* slot =
        QFileInfo(path).suffix().compare("zkscan", Qt::CaseInsensitive) == 0 ? "onPlayZkscan" : "onPlayFile";
    // Playback runs synchronously in the device's slot; the processor's queue
    // is first-in first-out, so once an empty call has passed through it every
    // frame and the scan end have been handled.
    QMetaObject::invokeMethod(m_device, slot, Qt::BlockingQueuedConnection, Q_ARG(QString, path));
    QMetaObject::invokeMethod(
        m_processor, [] {}, Qt::BlockingQueuedConnection);

    QMutexLocker lock(&m_mutex);
    ScanOutcome outcome = m_current;
    outcome.totalMs = (runClock().nsecsElapsed() - m_startNs) / kNsPerMs;
    // With a scan end at 120 ms and a result at 150 ms, recognition took 30 ms. A code read by the
    // device leaves m_resultNs at -1, so no recognition time is set.
    if (outcome.gotResult && m_scanEndNs >= 0 && m_resultNs >= m_scanEndNs)
        outcome.recognitionMs = (m_resultNs - m_scanEndNs) / kNsPerMs;
    const ScanItem* chosen = chooseResultItem(outcome.results);
    // The item is found by address, so the results must not be copied or changed after the choice.
    for (int i = 0; chosen && i < outcome.results.size(); ++i) {
        if (&outcome.results.at(i) == chosen)
            outcome.chosen = i;
    }
    outcome.code = resultCode(chosen);
    return outcome;
}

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
    // Without a chosen item "text" is null, which differs from an empty text; "errors" appears
    // only when there are some.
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
