#pragma once

#include "imaging/ByteImage.h"
#include "imaging/ScanResults.h"

#include <QObject>

#include <opencv2/core.hpp>

#include <map>
#include <vector>

class Recognizer;

// One accepted glyph; glyphs of a row are chained left to right.
struct GlyphNode
{
    cv::Rect rect;
    GlyphNode* next = nullptr;
    GlyphNode* prev = nullptr;
    int centerY = 0;
    int left = 0;
    int reach = 0;
};

// The cuts of an IBAN behind its label, for a reading piece by piece: the
// country letters, the check digits and the rest of the line (ink 255 on 0).
struct IbanPieces
{
    ByteImage letters;
    ByteImage digits;
    ByteImage rest;
    bool isEmpty() const { return letters.isEmpty(); }
};

// Finds the regions of a binarised scan (ink 255 on 0) that matter on a
// payment slip: a QR code, the code line, the "IBAN" label with the IBAN
// behind it, and decides whether the rest is text, an unreadable QR code or
// nothing known. Runs on the processor thread under the processor's mutex.
class Classifier : public QObject
{
    Q_OBJECT
public:
    using GlyphMap = std::multimap<int, GlyphNode>;
    using Row = std::vector<GlyphNode*>;

    explicit Classifier(QObject* parent = nullptr);

    bool classify(const ByteImage& input);
    const ScanResults& items() const { return m_items; }
    // The glyph boxes of the code-line item at `index` of items(), left to
    // right in the item image's coordinates; empty for other items. The
    // classifier only cuts code lines: reading them is the pipeline's work.
    const std::vector<cv::Rect>& codelineGlyphs(int index) const;
    // The pieces of the IBAN item at `index` of items(); empty for other
    // items and for an IBAN of too few glyphs. The classifier does not read
    // them: a reading of the whole line usually suffices.
    IbanPieces ibanPieces(int index) const;
    ByteImage image() const { return m_image; }

    void setRecognizer(Recognizer* recognizer) { m_recognizer = recognizer; }
    void setMinSize(int width, int height);
    void setFindCodeline(bool on) { m_findCodeline = on; }
    void setFindIban(bool on) { m_findIbanLabel = on; }
    void setFindQr(bool on) { m_findQr = on; }
    void setOneGlyphPerBox(bool on) { m_oneGlyphPerBox = on; }
    bool findCodeline() const { return m_findCodeline; }
    bool findIban() const { return m_findIbanLabel; }
    bool findQr() const { return m_findQr; }

    // Text, an unreadable QR code or nothing, told apart by the directions of
    // the straight edges in `t` (ink 255 on 0).
    static ScanItemKind lineOrientationKind(const cv::Mat& t);
    // Whether some box of ink (ink 255 on 0) may be a QR code or its finder
    // square, judged against the height of the glyphs around it.
    static bool hasQrLikeRegion(const std::vector<cv::Rect>& boxes, int glyphHeight);
    // Glyph boxes of about the median size, chained into rows and classified.
    void findRows(const std::vector<cv::Rect>& boxes, const cv::Mat& m, int medW, int medH);
    static void linkGlyphs(GlyphMap& map, int medW, int medH);
    static std::vector<Row> buildRows(GlyphMap& map);
    // Joins every chain of row r's line to it, on both sides: the chains that
    // linkGlyphs left apart because a glyph lay at or beyond the reach.
    void joinLine(std::vector<Row>& rows, size_t r) const;

public slots:
    void onImage(const ByteImage& image);

signals:
    void sigResultsAvailable();

private:
    bool classifyImpl(const ByteImage& input);
    // Reads a QR code over the whole image; when one reads it is the only item.
    bool readQr();
    void classifyRows(std::vector<Row>& rows, const cv::Mat& m);
    // Each joins the nearest chain of the same line beyond the row's end, if
    // any, and tells whether it did.
    bool extendLeft(std::vector<Row>& rows, size_t r) const;
    bool extendRight(std::vector<Row>& rows, size_t r) const;
    // The glyphs of the chains that extendLeft would join, one after another.
    int glyphsToTheLeft(const std::vector<Row>& rows, size_t r) const;
    void addCodeline(const Row& row, const cv::Mat& m);
    void addIban(std::vector<Row>& rows, size_t r, const cv::Mat& m);
    bool checkGlyphs(const QByteArray& expected, const cv::Mat& m, const cv::Rect& rect, float minConfidence) const;
    // The code-line engine's reading of a row's last glyph, made once for
    // both separators.
    struct GlyphRead
    {
        bool done = false;
        QByteArray text;
        int confidence = 0;
    };
    bool checkSeparator(const QByteArray& expected, const cv::Mat& m, const cv::Rect& rect, GlyphRead& read) const;

    ScanResults m_items;
    std::map<int, std::vector<cv::Rect>> m_codelineGlyphs; // by item index
    std::map<int, IbanPieces> m_ibanPieces;                // by item index
    ByteImage m_image;
    Recognizer* m_recognizer = nullptr;
    int m_minWidth = 1;
    int m_minHeight = 12;
    bool m_findCodeline = true;
    bool m_findIbanLabel = true;
    bool m_findQr = true;
    bool m_oneGlyphPerBox = true;
};
