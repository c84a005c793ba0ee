#pragma once

#include <QByteArray>

// The PDF reader sizes its cross-reference table by numbers that the file
// itself states, before it checks them against anything: the trailer's and
// the cross-reference streams' /Size, the first and count of each table
// section and /Index pair, and, when it rebuilds a damaged table, the number
// of every "N G obj" it finds. A file of a few hundred bytes that names object
// 20000009 made it allocate 1.3 GB. This finds the largest such number in the
// raw bytes, wherever it stands (inside strings and streams too, as the
// rebuilding scan reads them), so that a file can be refused before the reader
// sees it.
qint64 largestPdfTableSize(const QByteArray& pdf);

// The most table entries a file of this size may ask for: a few thousand, and
// beyond that one per two bytes of the file (objects packed into compressed
// object streams take a few bytes each), never more than a million. The
// reader's table costs up to 80 bytes an entry.
qint64 pdfTableSizeBound(qint64 fileBytes);
