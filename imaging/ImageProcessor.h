#pragma once

#include "imaging/ByteImage.h"
#include "imaging/ScanResults.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>

class Classifier;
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
    // dataPath: the folder holding "tessdata"; empty = the application's
    // directory. Missing OCR data is logged and leaves the processor running
    // without recognition (hasRecognizer() false) instead of throwing.
    explicit ImageProcessor(QObject* parent = nullptr, const QByteArray& dataPath = QByteArray());
    ~ImageProcessor() override;

    bool hasRecognizer() const { return m_recognizer != nullptr; }

    // The stitcher's search window the application core sets (pixels).
    static constexpr ushort kCoreOverlapHPx = 200;
    static constexpr ushort kCoreOverlapVPx = 50;

    // The settings the application core gives the pipeline when it builds it
    // (before the processor thread runs); shared with the command-line reader
    // so that both read scans alike.
    void applyCoreSettings(bool rotate90, bool rclAllFonts);

signals:
    void sigResult(ByteImage image, ScanResults results);
    void sigPreview(ByteImage image);
    void sigScan(bool start);

public slots:
    void onFrame(ByteImage frame);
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
    void setStitchAlgo(QByteArray name);
    void setThresAlgo(uchar algo);
    void setAdaptive(bool on);
    void setThresAfterStitch(bool on);
    void setRotation(uchar rot);
    void setFlipCrop(bool flip, bool crop);
    void setCropping(ushort left, ushort top, ushort right, ushort bottom);
    void setQrPrep(bool on);
    void setOcrLang(QByteArray lang);
    void setRclAllFonts(bool on);

private:
    bool tryQrOnFrame(const ByteImage& frame);
    bool collectStitcherQr();
    bool classifyImage(const ByteImage& image);
    void recognize();
    bool recognizeIban(const ScanResults& found);
    bool recognizeCodeline(const ScanResults& found);
    void recognizeText(const ScanItem& text);

    QMutex m_mutex;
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
};
