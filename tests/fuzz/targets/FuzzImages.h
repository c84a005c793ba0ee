#pragma once

// The promise of every image decoder on the receive path.

#include "FuzzCheck.h"

#include "device/FrameLimits.h"
#include "imaging/ByteImage.h"
#include "imaging/CanvasLimits.h"

namespace FuzzCheck {

// Whatever a frame or picture claimed, an image that leaves a decoder is
// consistent and within the picture budget (an image the device stitched
// itself); frames are held to tighter bounds below.
inline void requireBoundedImage(const ByteImage& image)
{
    require(qint64(image.data.size()) == qint64(image.width) * image.height, "image size does not match its data");
    require(image.data.isEmpty() || CanvasLimits::fitsPictureBudget(image.width, image.height),
            "image beyond the picture budget");
}

// A frame of a scan, whatever it claimed, is within the frame bound too.
inline void requireBoundedFrame(const ByteImage& image)
{
    requireBoundedImage(image);
    require(image.data.isEmpty() || FrameLimits::fits(image.width, image.height), "frame beyond the frame bound");
}

} // namespace FuzzCheck
