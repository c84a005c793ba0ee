#pragma once

#include "app/ScanPipeline.h"
#include "imaging/ByteImage.h"
#include "imaging/ScanResults.h"

#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QStringList>

// What one input file gave.
struct ScanOutcome
{
    QString file;
    ByteImage image;
    ScanResults results;
    bool gotResult = false;   // the pipeline emitted sigResult
    qint8 code = 0;           // result code of the chosen item (0: none)
    int chosen = -1;          // index of the reported item in results
    double totalMs = 0;       // playback start to the last queued work done
    double recognitionMs = 0; // the pipeline's end of scan to its result
    QStringList errors;       // the device's error texts

    const ScanItem* chosenItem() const { return chosen >= 0 ? &results.at(chosen) : nullptr; }
    // The reported text; null without a chosen item.
    QString chosenText() const { return chosen >= 0 ? QString::fromUtf8(results.at(chosen).text) : QString(); }
};

// Runs pictures and scan recordings through the application's own chain
// (ScanPipeline: device playback and the processor on their threads), with
// the core's pipeline settings and its choice of the reported item.
class ScanRunner : public QObject
{
    Q_OBJECT
public:
    // dataPath: folder holding "tessdata"; empty = beside the executable.
    explicit ScanRunner(const QByteArray& dataPath = QByteArray(), bool rclAllFonts = false);
    ~ScanRunner() override;

    ScanOutcome run(const QString& path);
    static QJsonObject toJson(const ScanOutcome& outcome);

private:
    QMutex m_mutex; // the fields below are written from the worker threads
    qint64 m_startNs = 0;
    qint64 m_scanEndNs = -1;
    qint64 m_resultNs = -1;
    ScanOutcome m_current;
    ByteImage m_devicePreview; // the last image of a scan the device stitched itself

    // Last, so that it goes first: its workers call back into the fields above.
    ScanPipeline m_pipeline;
};
