#pragma once

#include "imaging/ByteImage.h"
#include "imaging/ScanResults.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>

class Classifier;
struct CodelineReading;
struct IbanPieces;
class Preprocessor;
class Recognizer;
class Stitcher;

// The single entry point of recognition: takes the device's scan start/stop
// and frames, drives preprocessing, stitching, region classification and
// reading, and reports one result per scan. Lives on the "Processor Thread";
// every slot holds the one mutex for its whole run.
class ImageProcessor : public QObject
{
    Q_OBJECT
public:
    // When the OCR engines read their data: at construction, or in
    // startEngines() on the thread the processor has been moved to, so that
    // the thread that shows the tray icon never waits for them.
    enum class EngineStart { AtConstruction, OnStartEngines };

    // dataPath: the folder holding "tessdata"; empty = the application's
    // directory. Missing OCR data is logged and leaves the processor running
    // without recognition (hasRecognizer() false) instead of throwing.
    explicit ImageProcessor(QObject* parent = nullptr, const QByteArray& dataPath = QByteArray(),
                            EngineStart engineStart = EngineStart::AtConstruction);
    ~ImageProcessor() override;

    // Reads the engines' data once, with the language settings given so
    // far; does nothing when they are up. Call it on the processor's thread
    // before its first frame: nothing is left to load on the way to a result.
    void startEngines();

    bool hasRecognizer() const { return m_recognizer != nullptr; }
    const Recognizer* recognizer() const { return m_recognizer; }

    // The stitcher's search window the application core sets (pixels).
    static constexpr ushort kCoreOverlapHPx = 200;
    static constexpr ushort kCoreOverlapVPx = 50;

    // The settings the application core gives the pipeline when it builds it
    // (before the processor thread runs); shared with the command-line reader
    // so that both read scans alike.
    void applyCoreSettings(bool rotate90, bool rclAllFonts);

    // Frames waiting for the processor at most, by number and by bytes;
    // beyond either a frame is dropped and its scan reported failed. 128
    // frames of 320 x 96 are two seconds of scanning; 16 MiB are 16 frames of
    // the largest size the device may send. A frame that finds none waiting
    // is always taken, so that a single picture of any size the decoders
    // allow gets through.
    static constexpr int kMaxFramesInFlight = 128;
    static constexpr qint64 kMaxBytesInFlight = qint64{16} * 1024 * 1024;

    // Thread-safe entries for the device's scan marks and frames (connect
    // them directly, both, so that they stay in order): they number the scans
    // as the device sends them, count the frames in flight and queue both to
    // onScanStartStop and onFrame, or drop the frame when the bound is
    // reached. The frames of a scan that lost some are not matched any more,
    // even those already waiting.
    void postScanStartStop(bool start);
    void postFrame(const ByteImage& frame);

    // Called on the processor thread with every raw frame of a scan before
    // it is processed (a frame log, a fault for a test); may throw.
    void setFrameInspector(std::function<void(const ByteImage&)> inspector);

    // Wraps the reading of each cut code line (ink 255 on 0): the hook gets
    // the line and the read, must run the read once on the processor thread
    // and return its outcome. A benchmark times and keeps the lines with it.
    using CodelineRead = std::function<CodelineReading()>;
    using CodelineReadHook = std::function<CodelineReading(const ByteImage& line, const CodelineRead& read)>;
    void setCodelineReadHook(CodelineReadHook hook);

signals:
    void sigResult(ByteImage image, ScanResults results);
    void sigPreview(ByteImage image);
    void sigScan(bool start);

public slots:
    void onFrame(const ByteImage& frame);
    void onFullImage(ByteImage image);
    void onScanStartStop(bool start);

    void setFindCodeline(bool on);
    void setFindIban(bool on);
    void setFindQr(bool on);
    void setFinds(bool codeline, bool qr, bool iban, bool text);
    void setFindIbanInText(bool on);
    void setAcceptTextResult(bool on);
    void setReturnUnknown(bool on);
    void setMinSize(int w, int h);
    void setOneGlyphPerBox(bool on);
    void setCorrelationOverlap(ushort hori, ushort verti);
    void setMaxTrials(uchar n);
    void setStitchAlgo(const QByteArray& name);
    void setThresAlgo(uchar algo);
    void setAdaptive(bool on);
    void setThresAfterStitch(bool on);
    void setRotation(uchar rot);
    void setFlipCrop(bool flip, bool crop);
    void setCropping(ushort left, ushort top, ushort right, ushort bottom);
    void setQrPrep(bool on);
    void setOcrLang(const QByteArray& lang);
    void setRclAllFonts(bool on);

private:
    static void logMissingData(const QString& file);
    // Called with m_mutex held.
    void useLanguage(const QByteArray& lang, bool numberDawg);
    void takeFrame(const ByteImage& frame, bool scanLostFrames);
    void processFrame(const ByteImage& frame);
    void endScan();
    void onFramesDropped(int postedScan);
    void failForDroppedFrames();
    // Runs `work`; an exception is logged with `slot` and makes the scan fail.
    bool guarded(const char* slot, const std::function<void()>& work);
    void report(const ByteImage& image, const ScanResults& results);
    void reportFailed(const QString& why);
    void appendQrItem(const ByteImage& image, const QRect& rect, const QByteArray& payload);
    // wholePicture: a page or photo too large to stitch, searched thoroughly.
    bool tryQrOnFrame(const ByteImage& frame, bool wholePicture = false);
    bool collectStitcherQr();
    bool classifyImage(const ByteImage& image);
    // A preprocessed image too large to stitch, classified and read as it is.
    void readWholeImage(const ByteImage& preprocessed);
    void recognize();
    bool recognizeIban(const ScanResults& found);
    bool recognizeCodeline(const ScanResults& found);
    void recognizeText(const ScanItem& text);
    bool recognizeUnlabelledIban(const ScanItem& rest);

    QMutex m_mutex;
    QByteArray m_dataPath;
    bool m_enginesTried = false;
    // The text engine's settings, kept for engines that start later.
    QByteArray m_ocrLang = "eng";
    bool m_numberDawg = true;
    bool m_qrPrep = false;
    Preprocessor* m_preprocessor = nullptr;
    Recognizer* m_recognizer = nullptr;
    Stitcher* m_stitcher = nullptr;
    Classifier* m_classifier = nullptr;
    ScanResults m_results;
    ByteImage m_scanImage;
    ByteImage m_lastFrame;
    bool m_findIbanInText = true;
    bool m_acceptTextResult = false;
    bool m_returnUnknown = false;
    bool m_rclAllFonts = false;
    // The running scan has had its one result (true outside a scan, so that
    // a stray stop reports nothing).
    bool m_reported = true;
    // Why the running scan fails (frames dropped, an exception); empty: fine.
    QString m_failure;
    std::function<void(const ByteImage&)> m_frameInspector;
    CodelineReadHook m_codelineReadHook;
    std::atomic<int> m_framesInFlight{0};
    std::atomic<qint64> m_bytesInFlight{0};
    // The scans started as the device posts them (written on its thread only)
    // and the one that lost frames last, until its drop marker has been
    // handled (-1: none).
    std::atomic<int> m_postedScans{0};
    std::atomic<int> m_droppedScan{-1};
};
