#pragma once

#include <QByteArray>
#include <QString>

// Framing shared by both directions of the scanner's byte stream: a start
// symbol, a big-endian type and size, then the payload. No checksum, no trailer.
namespace DeviceFrame {

constexpr int kStartSymbolSize = 4;
constexpr int kTypeSize = 2;
constexpr int kSizeSize = 4;
constexpr int kHeaderSize = kStartSymbolSize + kTypeSize + kSizeSize;
// A larger size field is taken as a device that wrote it little-endian.
constexpr quint32 kMaxPayloadSize = 1000000;
// The traffic trace shows at most this many payload (received) or frame (sent) bytes.
constexpr int kTraceBytes = 20;

QByteArray startSymbol();
QByteArray header(quint16 type, quint32 size);
QByteArray build(quint16 type, const QByteArray& payload);

// Upper-case hex of at most maxBytes leading bytes.
QString hexHead(const QByteArray& bytes, int maxBytes);
// hexHead, followed by "..." when bytes were left out.
QString hexPreview(const QByteArray& bytes, int maxBytes);

// headerOnly hides the payload, for messages that carry a secret or a payer's data.
QString receivedTrace(quint32 clockMs, const QByteArray& header, const QByteArray& payload, bool headerOnly);
// headerOnly hides the payload, for messages that carry a secret.
QString sentTrace(quint32 clockMs, const QByteArray& frame, bool headerOnly);

} // namespace DeviceFrame
