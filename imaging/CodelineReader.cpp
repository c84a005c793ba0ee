/*
 * Turns a cut code line into text by trying readers in turn, parsing each result to decide whether
 * another is needed.
 */
#include "imaging/CodelineReader.h"

#include "imaging/Recognizer.h"
#include "output/Codeline.h"

namespace {

QByteArray readGlyphs(Recognizer& recognizer, const ByteImage& line, const std::vector<cv::Rect>& glyphs)
{
    cv::Mat m;
    line.copyTo(m);
    const cv::Rect inside(0, 0, m.cols, m.rows);
    QByteArray text;
    for (const cv::Rect& box : glyphs) {
        // Clipping keeps m(r) inside the image, as OpenCV throws otherwise; a box wholly outside
        // gives "?".
        const cv::Rect r = box & inside;
        text += r.empty() ? QByteArray("?") : recognizer.readCodelineGlyph(ByteImage(m(r), true));
    }
    return text;
}

} // namespace

bool codelineValid(const QByteArray& text)
{
    if (text.trimmed().isEmpty())
        return false;
    CodelineRecord record;
    return parseCodeline(record, text) == CodelineParsed;
}

CodelineReading readCutCodeline(Recognizer& recognizer, const ByteImage& line, const std::vector<cv::Rect>& glyphs,
                                bool allFonts)
{
    CodelineReading r;
    // Each try overwrites the one before, so if none parses the caller gets the last reader's
    // text.
    const auto tryText = [&r](const QByteArray& text) {
        r.text = text;
        r.valid = codelineValid(text);
        ++r.readers;
        return r.valid;
    };
    // Short-circuiting leaves readers at 1 when the glyph text parses; without allFonts it ends at
    // 2 at most.
    if (tryText(readGlyphs(recognizer, line, glyphs)) || tryText(recognizer.readCodeline(line, true, false)) ||
        !allFonts)
        return r;
    tryText(recognizer.readCodeline(line, true, true));
    return r;
}
