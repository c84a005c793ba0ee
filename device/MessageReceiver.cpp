#include "device/MessageReceiver.h"

#include "device/DeviceFrame.h"

#include <QIODevice>
#include <QtEndian>

MessageReceiver::MessageReceiver(DispatchFn dispatch, ErrorFn error)
    : m_dispatch(std::move(dispatch)), m_error(std::move(error))
{
}

void MessageReceiver::reset()
{
    m_state = WaitStart;
    m_header.clear();
    m_payload.clear();
    m_field.clear();
    m_payloadSize = 0;
}

// Collects count bytes of a header field in m_field; false while they are incomplete.
// A source that delivers fewer bytes than it announced keeps what it gave.
bool MessageReceiver::readExactly(QIODevice* source, int count)
{
    const qint64 missing = count - m_field.size();
    if (missing > 0) {
        m_field.append(source->read(missing));
    }
    return m_field.size() == count;
}

void MessageReceiver::parse(QIODevice* source, bool oneMessage)
{
    while (source->isOpen() && source->bytesAvailable() > 0) {
        switch (m_state) {
        case WaitStart:
            if (!readExactly(source, DeviceFrame::kStartSymbolSize)) {
                return;
            }
            m_header = m_field;
            m_field.clear();
            if (m_header != DeviceFrame::startSymbol()) {
                // Built first: closing a live link resets this receiver, header included.
                const QString text = QStringLiteral("Invalid start symbol received: %1; disconnecting")
                                         .arg(QString::fromLatin1(m_header.toHex().toUpper()));
                source->close();
                m_error(text);
                m_header.clear();
                return;
            }
            m_state = WaitType;
            break;
        case WaitType:
            if (!readExactly(source, DeviceFrame::kTypeSize)) {
                return;
            }
            m_msgType = qFromBigEndian<quint16>(m_field.constData());
            m_header.append(m_field);
            m_field.clear();
            m_state = WaitSize;
            break;
        case WaitSize:
            if (!readExactly(source, DeviceFrame::kSizeSize)) {
                return;
            }
            m_header.append(m_field);
            if (!checkSize(source)) {
                m_field.clear();
                m_state = WaitStart;
                return;
            }
            m_field.clear();
            m_payload.clear();
            if (m_payloadSize == 0) {
                finishMessage();
                if (oneMessage) {
                    return;
                }
            } else {
                m_state = WaitPayload;
            }
            break;
        case WaitPayload: {
            // Never ask for more than is there: the size field is the peer's word.
            const qint64 missing = qMin(qint64(m_payloadSize) - m_payload.size(), source->bytesAvailable());
            const QByteArray chunk = source->read(missing);
            if (chunk.isEmpty()) {
                return; // the source announced bytes it could not deliver
            }
            m_payload.append(chunk);
            if (quint32(m_payload.size()) == m_payloadSize) {
                finishMessage();
                if (oneMessage) {
                    return;
                }
            }
            break;
        }
        default:
            reset();
            break;
        }
    }
}

// Applies the byte-order recovery to the size field in m_field; false when the
// stream cannot go on (the source has then been closed).
bool MessageReceiver::checkSize(QIODevice* source)
{
    const quint32 bigEndian = qFromBigEndian<quint32>(m_field.constData());
    m_payloadSize = bigEndian;
    if (bigEndian <= DeviceFrame::kMaxPayloadSize) {
        return true;
    }
    const quint32 littleEndian = qFromLittleEndian<quint32>(m_field.constData());
    QString reason;
    bool ok = true;
    if (littleEndian < DeviceFrame::kMaxPayloadSize) {
        m_payloadSize = littleEndian;
        reason = QStringLiteral("turning byte order; new size %1").arg(littleEndian);
    } else {
        source->close();
        m_payloadSize = 0;
        reason = QStringLiteral("turning byte order doesn't help; disconnecting");
        ok = false;
    }
    m_error(QStringLiteral("Received message type 0x%1 from device with payload size %2 which is most likely a "
                           "protocol error; %3")
                .arg(m_msgType, 0, 16)
                .arg(bigEndian)
                .arg(reason));
    return ok;
}

// Hands the complete message on.
void MessageReceiver::finishMessage()
{
    m_state = WaitStart;
    const QByteArray header = m_header;
    const QByteArray payload = m_payload;
    m_payload.clear();
    m_dispatch(m_msgType, header, payload);
}
