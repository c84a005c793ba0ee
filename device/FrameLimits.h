#pragma once

#include "imaging/CanvasLimits.h"

#include <QString>

// What a frame of a scan may measure. The scanner's frames are camera strips
// a few hundred pixels a side (the Ulvar format is 480 x 480, the MRV strips
// are 320 wide and at most a few hundred high), and the stitcher matches every
// frame against the one before it at a cost that grows with its pixels: a
// frame of 4000 x 1000 takes it a good part of a second, so a stream of them
// in a few kilobytes would hold the pipeline for minutes. A frame beyond this
// bound is refused from its header, before a pixel of it is allocated. A
// ready-stitched image is no frame: it is bounded as a picture.
namespace FrameLimits {

constexpr int kMaxSidePx = 1000;

static_assert(kMaxSidePx <= CanvasLimits::kMaxWidthPx && kMaxSidePx <= CanvasLimits::kMaxHeightPx,
              "a frame must fit the stitcher's canvas upright and turned");

constexpr bool fits(qint64 width, qint64 height)
{
    return width >= 0 && height >= 0 && width <= kMaxSidePx && height <= kMaxSidePx;
}

// "W x H pixels exceed the frame bound of 1000 x 1000", for logs and errors.
QString tooLargeText(qint64 width, qint64 height);

} // namespace FrameLimits
