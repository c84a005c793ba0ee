#pragma once

// The promise of every image decoder on the receive path.

#include "FuzzCheck.h"

#include "imaging/ByteImage.h"
#include "imaging/CanvasLimits.h"

namespace FuzzCheck {

// Whatever a frame claimed, an image that leaves a decoder is consistent and
// no larger than the stitcher's canvas.
inline void requireBoundedImage(const ByteImage& image)
{
    require(qint64(image.data.size()) == qint64(image.width) * image.height, "image size does not match its data");
    require(image.data.isEmpty() || CanvasLimits::fitsCanvas(image.width, image.height),
            "image larger than the canvas");
}

} // namespace FuzzCheck
