#include "app/ScanPipeline.h"

#include "device/ZettikDevice.h"
#include "imaging/ImageProcessor.h"
#include "platform/FreeHeap.h"

ScanPipeline::ScanPipeline(const QByteArray& dataPath, QObject* parent) : QObject(parent)
{
    ZettikDevice::registerMetaTypes();
    m_device = new ZettikDevice();
    // Missing OCR data is logged by the processor, which then runs without
    // recognition. Its engines read their data on its own thread once it
    // runs, not on this one before the tray icon shows.
    m_processor = new ImageProcessor(nullptr, dataPath, ImageProcessor::EngineStart::OnStartEngines);

    // Direct, both: the processor numbers the scans and counts the frames in
    // flight on the device's thread and queues them to itself in order,
    // dropping frames beyond its bound.
    connect(m_device, &ZettikDevice::sigScan, m_processor, &ImageProcessor::postScanStartStop, Qt::DirectConnection);
    connect(m_device, &ZettikDevice::sigImage, m_processor, &ImageProcessor::postFrame, Qt::DirectConnection);

    m_deviceThread.setObjectName(QStringLiteral("Device Thread"));
    m_processorThread.setObjectName(QStringLiteral("Processor Thread"));
}

ScanPipeline::~ScanPipeline()
{
    // The device goes first: it is the one that still feeds the processor.
    for (auto [worker, thread] : {std::pair<QObject*, QThread*>{m_device, &m_deviceThread},
                                  std::pair<QObject*, QThread*>{m_processor, &m_processorThread}}) {
        if (thread->isRunning()) {
            QMetaObject::invokeMethod(
                worker, [w = worker] { delete w; }, Qt::BlockingQueuedConnection);
            thread->quit();
            thread->wait();
        } else {
            delete worker;
        }
    }
    m_device = nullptr;
    m_processor = nullptr;
}

void ScanPipeline::start(bool listen, Engines engines)
{
    m_device->moveToThread(&m_deviceThread);
    m_processor->moveToThread(&m_processorThread);
    m_deviceThread.start();
    m_processorThread.start();
    // Queued before the device can post its first frame, so that the first
    // scan finds the engines up. Started later, a scan that comes first
    // starts them itself.
    if (engines == Engines::WithStart)
        startEngines();
    if (listen)
        onDevice([](ZettikDevice* device) { device->startListening(); });
}

void ScanPipeline::startEngines()
{
    onProcessor([](ImageProcessor* processor) {
        processor->startEngines();
        // Reading the data leaves megabytes of freed temporaries in the
        // thread's heap; idle, they would stay resident for nothing.
        releaseFreeHeap();
    });
}
