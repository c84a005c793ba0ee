#pragma once

#include "imaging/ByteImage.h"
#include "imaging/ScanResults.h"

#include <QString>

class Preprocessor;
class Recognizer;
class Stitcher;

// The canvas the stitcher gives for a recording (ink 255 on 0), stitched
// with the pipeline's own preprocessing and overlap; empty without one.
ByteImage stitchedCanvas(Preprocessor& preprocessor, Stitcher& stitcher, const QString& path);

// Each floor call runs this often and the fastest run counts: the first run
// over an image pays for the caches.
constexpr int kFloorRuns = 3;

// The one engine call the result of `kind` needs, in ms (wall time, fastest
// of kFloorRuns): the code-line engine over the cut line, the general engine
// over the cut behind an IBAN's label, the first QR decoder over the
// stitched canvas. -1 for other kinds, or a QR bill without a canvas.
double floorMs(Recognizer& recognizer, const QString& kind, const ScanItem& item, const ByteImage& canvas);
