/*
 * Builds the frames sent to the scanner and the one-line texts that trace traffic in both
 * directions. A frame is a header with the payload appended, and the header extends the start
 * symbol by two big-endian fields. Both trace functions share the hex helpers and differ in that a
 * received header and payload arrive separately.
 */
#include "device/DeviceFrame.h"

#include <QtEndian>

namespace DeviceFrame {

namespace {
constexpr char kStartSymbol[kStartSymbolSize] = {0x60, 0x65, 0x74, 0x74};
const QString kTraceFormat = QStringLiteral("%1:%2:%3");
const QString kEllipsis = QStringLiteral("...");
} // namespace

QByteArray startSymbol()
{
    return QByteArray(kStartSymbol, kStartSymbolSize);
}

QByteArray header(quint16 type, quint32 size)
{
    QByteArray h = startSymbol();
    // The added bytes are not initialised; the two writes below must fill them all. Type 0x0033
    // with size 2 gives 60 65 74 74 00 33 00 00 00 02.
    h.resize(kHeaderSize);
    qToBigEndian(type, h.data() + kStartSymbolSize);
    qToBigEndian(size, h.data() + kStartSymbolSize + kTypeSize);
    return h;
}

QByteArray build(quint16 type, const QByteArray& payload)
{
    QByteArray frame = header(type, quint32(payload.size()));
    frame.append(payload);
    return frame;
}

QString hexHead(const QByteArray& bytes, int maxBytes)
{
    return QString::fromLatin1(bytes.left(maxBytes).toHex().toUpper());
}

QString hexPreview(const QByteArray& bytes, int maxBytes)
{
    QString hex = hexHead(bytes, maxBytes);
    if (bytes.size() > maxBytes) {
        hex += kEllipsis;
    }
    return hex;
}

QString receivedTrace(quint32 clockMs, const QByteArray& header, const QByteArray& payload, bool headerOnly)
{
    const QString hex = hexHead(header, kHeaderSize) + (headerOnly ? kEllipsis : hexPreview(payload, kTraceBytes));
    return kTraceFormat.arg(QStringLiteral("RX")).arg(clockMs).arg(hex);
}

QString sentTrace(quint32 clockMs, const QByteArray& frame, bool headerOnly)
{
    // A hidden payload is shown as cut, even when there is none.
    const QString hex = headerOnly ? hexHead(frame, kHeaderSize) + kEllipsis : hexPreview(frame, kTraceBytes);
    return kTraceFormat.arg(QStringLiteral("TX")).arg(clockMs).arg(hex);
}

} // namespace DeviceFrame
