#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

// Moves up to `maxSize` bytes from the front of `buffer` into `data`, as a
// transport's readData does with what it has received; returns the count.
// A read of nothing may come with no buffer at all, so nothing is copied then.
inline qint64 takeReceived(QByteArray& buffer, char* data, qint64 maxSize)
{
    const int n = static_cast<int>(qMin<qint64>(maxSize, buffer.size()));
    if (n <= 0)
        return 0;
    std::memcpy(data, buffer.constData(), static_cast<size_t>(n));
    buffer.remove(0, n);
    return n;
}
