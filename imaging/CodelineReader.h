#pragma once

#include "imaging/ByteImage.h"

#include <QByteArray>

#include <opencv2/core/types.hpp>

#include <vector>

class Recognizer;

// What the reads of one cut code line gave.
struct CodelineReading
{
    QByteArray text;
    bool valid = false; // the text parses as a code line, check digits included
    int readers = 0;    // how many readers ran, in their order
};

// Reads one cut code line (ink 255 on 0) with every reader the pipeline has:
// the glyphs one by one (their boxes in the line's coordinates, left to
// right), the whole line with the code-line engine, and with `allFonts` the
// general engine. Stops at the first text whose check digits hold.
CodelineReading readCutCodeline(Recognizer& recognizer, const ByteImage& line, const std::vector<cv::Rect>& glyphs,
                                bool allFonts);

// True when `text` parses as a code line of a known layout.
bool codelineValid(const QByteArray& text);
