#pragma once

#include <QByteArray>
#include <QMap>
#include <QRect>

// One line of text as the text engine found it: the words, each followed by
// one blank, and the box of every word keyed by the offset of its first
// character in `text`. Boxes are in the coordinates of the bordered image the
// engine saw (3 pixels right of and below the same point in the source).
struct TextLine
{
    QByteArray text;
    QMap<int, QRect> wordBoxes;

    // The box of the words covering the characters from..to; the null
    // rectangle when no word starts at or after `from`.
    QRect boxForRange(int from, int to) const;
};
