/*
 * Builds the refusal text for oversized frames; %3 fills both sides of the bound.
 */
#include "device/FrameLimits.h"

namespace FrameLimits {

QString tooLargeText(qint64 width, qint64 height)
{
    return QStringLiteral("%1 x %2 pixels exceed the frame bound of %3 x %3").arg(width).arg(height).arg(kMaxSidePx);
}

} // namespace FrameLimits
