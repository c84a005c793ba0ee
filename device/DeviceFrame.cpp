#include "device/DeviceFrame.h"

#include <QtEndian>

namespace DeviceFrame {

namespace {
constexpr char kStartSymbol[kStartSymbolSize] = {0x60, 0x65, 0x74, 0x74};
const QString kTraceFormat = QStringLiteral("%1:%2:%3%4");
const QString kEllipsis = QStringLiteral("...");
} // namespace

QByteArray startSymbol()
{
    return QByteArray(kStartSymbol, kStartSymbolSize);
}

QByteArray header(quint16 type, quint32 size)
{
    QByteArray h = startSymbol();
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

QString hexHead(const QByteArray& bytes, int maxBytes, bool* cut)
{
    if (cut) {
        *cut = bytes.size() > maxBytes;
    }
    return QString::fromLatin1(bytes.left(maxBytes).toHex().toUpper());
}

QString receivedTrace(quint32 clockMs, const QByteArray& header, const QByteArray& payload)
{
    bool cut = false;
    const QString hex = hexHead(header, kHeaderSize) + hexHead(payload, kTraceBytes, &cut);
    return kTraceFormat.arg(QStringLiteral("RX")).arg(clockMs).arg(hex, cut ? kEllipsis : QString());
}

QString sentTrace(quint32 clockMs, const QByteArray& frame, bool headerOnly)
{
    bool cut = false;
    QString hex;
    if (headerOnly) {
        hex = hexHead(frame, kHeaderSize);
        cut = true;
    } else {
        hex = hexHead(frame, kTraceBytes, &cut);
    }
    return kTraceFormat.arg(QStringLiteral("TX")).arg(clockMs).arg(hex, cut ? kEllipsis : QString());
}

} // namespace DeviceFrame
