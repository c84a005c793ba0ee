#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// The receive state machine of the scanner's byte stream. It works on any
// readable QIODevice (the live link or a scan file) and keeps its state across
// calls, so the bytes of one message may arrive in any number of pieces.
class MessageReceiver
{
public:
    enum State { WaitStart = 0, WaitType = 1, WaitSize = 2, WaitPayload = 3 };

    // header: the 10 raw header bytes as received; payload: exactly as many
    // bytes as the size the receiver used (turned when the byte order was).
    using DispatchFn = std::function<void(quint16 type, const QByteArray& header, const QByteArray& payload)>;
    using ErrorFn = std::function<void(const QString& text)>;

    MessageReceiver(DispatchFn dispatch, ErrorFn error);

    // Reads what the source has; with oneMessage, returns after one dispatched message.
    void parse(QIODevice* source, bool oneMessage);
    // Forgets a partly received message; the next bytes must start a frame.
    void reset();
    // No part of a message is held back waiting for more bytes.
    bool isIdle() const { return m_state == WaitStart && m_field.isEmpty(); }

private:
    bool readExactly(QIODevice* source, int count);
    bool checkSize(QIODevice* source);
    void finishMessage();

    DispatchFn m_dispatch;
    ErrorFn m_error;
    quint16 m_msgType = 0;
    quint32 m_payloadSize = 0;
    QByteArray m_payload;
    QByteArray m_header;
    QByteArray m_field; // bytes of the header field being read
    int m_state = WaitStart;
};
