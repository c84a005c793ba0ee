#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <stdexcept>

#include "imaging/ByteImage.h"
#include "imaging/TextLine.h"

namespace tesseract {
class TessBaseAPI;
class ResultIterator;
} // namespace tesseract
namespace zbar {
struct zbar_image_scanner_s;
}

// Thrown by Recognizer's constructor when an engine's OCR data cannot be
// read; names the file, so the caller can say which one is missing.
class OcrDataError : public std::runtime_error
{
public:
    explicit OcrDataError(const QString& file)
        : std::runtime_error("Could not open " + file.toStdString()), m_file(file)
    {
    }
    QString file() const { return m_file; }

private:
    QString m_file;
};

// Everything the pipeline reads as characters: the code line with its own
// "codeline" OCR data, single code-line glyphs, text with the general language
// data, and QR codes (zxing-cpp first, ZBar second). Lives on the processor
// thread and is only used under the processor's mutex.
//
// Both OCR engines run single-threaded: every thread that drives them
// switches the OpenMP runtime (which Tesseract parallelises with) to one
// thread before its first read, because on a small machine its worker
// threads made every read several times slower.
class Recognizer : public QObject
{
public:
    // dataPath: the folder that holds "tessdata"; empty = the application's
    // directory. numberDawg: as for setLanguage, so that the text data is
    // read once with the settings it is used with. Throws
    // std::runtime_error with "Could not open eng.tessdata" or "Could not
    // open codeline.tessdata" when an engine cannot start.
    explicit Recognizer(QObject* parent = nullptr, const QByteArray& dataPath = QByteArray(), bool numberDawg = true);
    ~Recognizer() override;

    // The first OCR data file that a recognizer built with `dataPath` would
    // not find (its full path), or an empty string when both are there: tells
    // at once what is missing without reading the data.
    static QString missingDataFile(const QByteArray& dataPath);

    // How often any recognizer of the process has read the text engine's
    // language data: each read costs more than a code-line scan.
    static int textDataLoads();

    // Re-initialises the text engine; false (engine left ended) on failure.
    bool setLanguage(const QByteArray& lang, bool numberDawg);
    void setQrPrep(bool on) { m_qrPrep = on; }
    bool qrPrep() const { return m_qrPrep; }
    QByteArray dataPath() const { return m_dataPath; }

    QByteArray readCodeline(const ByteImage& image, bool simplify, bool general);
    // One glyph of a code line; `confidence` (when given) receives the
    // engine's mean confidence, 0 when nothing could be read.
    QByteArray readCodelineGlyph(const ByteImage& image, int* confidence = nullptr);
    QByteArray readText(const ByteImage& image, bool simplify);
    QByteArray readLetters(const ByteImage& image);
    QByteArray readDigits(const ByteImage& image);
    QList<TextLine> readTextLines(const ByteImage& image);
    QByteArray readAnyText(const ByteImage& image);
    bool checkText(const QByteArray& expected, const ByteImage& image, float minConfidence);

    // The payload bytes of the first QR code found, empty when none. `rect`
    // (when given) receives the bounding rectangle of the decoder's points,
    // or the null rectangle after a failed read.
    QByteArray readQr(const ByteImage& image, QRect* rect);
    // The first decoder alone, for a raw frame whose preprocessed copy gets
    // both decoders from the stitcher anyway.
    QByteArray readQrWithZxing(const ByteImage& image, QRect* rect);
    // The first decoder with local thresholds, turns and smaller scales: a
    // page or a photo read whole may be lit unevenly and lie at any angle,
    // which one global threshold over a sweep's strips never meets. Counts
    // as a pass of the first decoder.
    QByteArray readQrInPicture(const ByteImage& image, QRect* rect);
    // The second decoder alone (with the optional dilation), as readQr uses
    // it when the first found nothing.
    QByteArray readQrWithZbar(const ByteImage& image, QRect* rect);
    // How often each QR decoder has run: a picture should cost each one pass.
    struct QrPasses
    {
        int zxing = 0;
        int zbar = 0;
    };
    QrPasses qrPasses() const { return m_qrPasses; }
    // How often the text engine has read characters, the checks of single
    // glyphs (checkText) not counted: a line costs 20-60 ms a read.
    int textReads() const { return m_textReads; }

    // The decision of checkText once the engine has read a word: exact text
    // and a confidence of at least the minimum.
    static bool acceptsReading(const QByteArray& expected, const QByteArray& read, float confidence,
                               float minConfidence);

    // What the code-line engine's reading of a glyph (readCodelineGlyph)
    // says about a separator, before the text engine is asked: another
    // character rules it out (the text engine has never taken such a glyph),
    // the separator read at kSureSeparatorConfidence or more is taken (the
    // text engine has never refused one), anything between needs checkText.
    enum class SeparatorRead { Other, Sure, Unsure };
    static constexpr int kSureSeparatorConfidence = 92;
    static SeparatorRead judgeSeparatorRead(const QByteArray& expected, const QByteArray& read, int confidence);

private:
    // One pass of the first decoder: one global threshold for a sweep's
    // strips, or the thorough search for a picture read whole.
    QByteArray zxingPass(const ByteImage& image, QRect* rect, bool wholePicture);
    // Once per calling thread: OpenMP's thread settings are per thread.
    static void runEnginesSingleThreaded();
    // framePx 0: the image's own buffer, no frame.
    bool setImage(const ByteImage& image, tesseract::TessBaseAPI* engine, int framePx);
    // Hands the image to the text engine restricted to `whitelist`; false when
    // the engine is not ready or the image is unusable.
    bool prepareText(const ByteImage& image, const char* whitelist, int psm);
    QByteArray readWithText(const ByteImage& image, const char* whitelist, int psm);
    std::unique_ptr<tesseract::ResultIterator> recognizeWithText(const ByteImage& image, const char* whitelist,
                                                                 int psm);
    QByteArray readWholeImage(tesseract::TessBaseAPI* engine);

    struct ZbarScannerDeleter
    {
        void operator()(zbar::zbar_image_scanner_s* scanner) const;
    };

    std::unique_ptr<zbar::zbar_image_scanner_s, ZbarScannerDeleter> m_qrScanner;
    std::unique_ptr<tesseract::TessBaseAPI> m_textEngine;
    std::unique_ptr<tesseract::TessBaseAPI> m_codelineEngine;
    QByteArray m_dataPath;
    QByteArray m_tessdataPath;
    bool m_qrPrep = false;
    QrPasses m_qrPasses;
    int m_textReads = 0;
    bool m_numberDawg = true;
    QByteArray m_language; // of the text engine, when ready
    // setLanguage failed and left the text engine ended: text reads give
    // nothing rather than driving an uninitialised engine.
    bool m_textReady = false;
};
