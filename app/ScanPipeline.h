#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

class ImageProcessor;
class ZettikDevice;

// The scan chain's workers and their threads: the device object on the
// "Device Thread", the image processor on the "Processor Thread", the
// device's frames and scan marks wired to the processor, and the ordered
// shutdown. The application core and zettik-scan both run scans through it.
//
// Between construction and start() the workers still live on the creating
// thread and may be set up with direct calls; afterwards every call goes
// through onDevice()/onProcessor(), which the compiler checks.
class ScanPipeline : public QObject
{
    Q_OBJECT

public:
    // dataPath: the folder holding "tessdata"; empty means beside the executable.
    explicit ScanPipeline(const QByteArray& dataPath = QByteArray(), QObject* parent = nullptr);
    // Deletes each worker on its own thread, then stops and joins the thread.
    ~ScanPipeline() override;

    ScanPipeline(const ScanPipeline&) = delete;
    ScanPipeline& operator=(const ScanPipeline&) = delete;

    // When the OCR engines read their data: first thing on the processor's
    // thread, or when startEngines() is called.
    enum class Engines { WithStart, OnStartEngines };

    // Moves the workers onto their threads; with `listen` the device starts
    // looking for the scanner.
    void start(bool listen, Engines engines = Engines::WithStart);
    // Queues the engines' start on the processor's thread, behind the
    // settings given so far, so that they read their data once, with them.
    // The heap the start leaves free goes back to the system.
    void startEngines();

    ZettikDevice* device() const { return m_device; }
    ImageProcessor* processor() const { return m_processor; }

    // Runs `call(device)` / `call(processor)` on the worker's thread, queued
    // behind what that thread already has to do.
    template <typename Call> void onDevice(Call&& call, Qt::ConnectionType type = Qt::QueuedConnection)
    {
        invoke(m_device, std::forward<Call>(call), type);
    }
    template <typename Call> void onProcessor(Call&& call, Qt::ConnectionType type = Qt::QueuedConnection)
    {
        invoke(m_processor, std::forward<Call>(call), type);
    }

private:
    template <typename Worker, typename Call> static void invoke(Worker* worker, Call&& call, Qt::ConnectionType type)
    {
        if (!worker)
            return;
        QMetaObject::invokeMethod(
            worker, [worker, call = std::forward<Call>(call)]() mutable { call(worker); }, type);
    }

    QThread m_deviceThread;
    QThread m_processorThread;
    ZettikDevice* m_device = nullptr;
    ImageProcessor* m_processor = nullptr;
};
