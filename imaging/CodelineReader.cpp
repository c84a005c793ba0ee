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
    return parseCodeline(record, text) == 0;
}

CodelineReading readCutCodeline(Recognizer& recognizer, const ByteImage& line, const std::vector<cv::Rect>& glyphs,
                                bool allFonts)
{
    CodelineReading r;
    r.text = readGlyphs(recognizer, line, glyphs);
    r.valid = codelineValid(r.text);
    if (r.valid)
        return r;
    r.text = recognizer.readCodeline(line, true, false);
    r.valid = codelineValid(r.text);
    if (r.valid || !allFonts)
        return r;
    r.text = recognizer.readCodeline(line, true, true);
    r.valid = codelineValid(r.text);
    return r;
}
