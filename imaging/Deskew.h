#pragma once

#include "imaging/ByteImage.h"

#include <QList>
#include <QPair>

// Straightening a cut of printed text (ink 255 on 0) before the general
// engine reads it. A hand-held sweep leaves the line tilted by a degree or
// two after stitching; over an IBAN's width that moves the line's end by
// half a glyph height, and the engine, which expects level lines, splits or
// drops characters there.

// Tilt of the text lines in the cut, in degrees: the angle whose projection
// of the ink along it gives the sharpest row profile, within +-kMaxSkewDeg.
// Positive when the line descends to the right (image rows grow downwards).
// 0 for a cut with too little ink to tell, or whose profile is not clearly
// sharper at any angle than level.
double skewAngleDeg(const ByteImage& ink);

// The cut rotated so that its lines are level, taller by what the rotation
// needs so that no ink is cut off, and binary again. The cut itself when its
// tilt is under minAngleDeg (or cannot be told). `angleDeg` (when given)
// receives the tilt that was found.
ByteImage deskewed(const ByteImage& ink, double minAngleDeg, double* angleDeg = nullptr);

// The widest tilt looked for; a sweep that tilts more does not keep the line
// inside the device's window anyway.
constexpr double kMaxSkewDeg = 4.0;

// The rows [first, last] of each line of text in a level cut: runs of rows
// with ink, joined across gaps of a few rows (accents, a dotted i), widened
// by a small margin and limited to the cut. Runs too low for a glyph are
// left out. Top to bottom.
QList<QPair<int, int>> textLineRows(const ByteImage& ink);
