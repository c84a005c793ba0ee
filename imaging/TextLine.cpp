#include "imaging/TextLine.h"

QRect TextLine::boxForRange(int from, int to) const
{
    if (from < 0)
        return QRect();
    const auto first = wordBoxes.lowerBound(from);
    if (first == wordBoxes.cend())
        return QRect();
    if (to < from)
        return first.value();
    auto last = wordBoxes.upperBound(to);
    // No word starts at or before `to` (the range lies in front of the
    // first word): the first word alone.
    if (last == wordBoxes.cbegin())
        return first.value();
    --last;
    return first.value().united(last.value());
}
