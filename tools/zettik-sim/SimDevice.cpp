/*
 * Plays the scanner on one byte stream at a time. Incoming bytes go through the receiver to
 * onMessage(), which logs the message and sends back what managementReply() makes of the settings.
 * A scan runs beside this: startScan() stores the steps, and a single-shot timer sends one step
 * per tick until the list is empty. A list that is not empty is what marks a running scan.
 * attach() drops the old stream, the half-read message and the rest of the scan together, so
 * nothing carries over to the next host.
 */
#include "SimDevice.h"

#include "device/DeviceFrame.h"
#include "device/DeviceMessages.h"

#include <QIODevice>
#include <QtEndian>

#include <cstdio>

namespace {
constexpr int kLogPayloadBytes = 20;

QByteArray bigEndian16(quint16 v)
{
    QByteArray b(2, Qt::Uninitialized);
    qToBigEndian(v, b.data());
    return b;
}

QByteArray bigEndian32(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToBigEndian(v, b.data());
    return b;
}
} // namespace

SimDevice::SimDevice(const SimSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings),
      m_receiver([this](quint16 type, const QByteArray&, const QByteArray& payload) { onMessage(type, payload); },
                 [this](const QString& text) { log(QStringLiteral("receive error: %1").arg(text)); }),
      m_out(stdout)
{
    // Single shot because each step has its own delay; onNextStep() starts the timer again for the
    // next one.
    m_stepTimer.setSingleShot(true);
    connect(&m_stepTimer, &QTimer::timeout, this, &SimDevice::onNextStep);
}

void SimDevice::log(const QString& line)
{
    m_out << line << '\n';
    m_out.flush();
}

void SimDevice::attach(QIODevice* stream)
{
    if (m_stream) {
        // Otherwise a replaced stream that is still open would go on triggering reads, which would
        // then go to the new stream.
        disconnect(m_stream, nullptr, this, nullptr);
    }
    m_stream = stream;
    m_receiver.reset();
    m_steps.clear();
    m_stepTimer.stop();
    if (stream) {
        connect(stream, &QIODevice::readyRead, this, &SimDevice::onReadyRead);
        log(QStringLiteral("host attached"));
        // Bytes that came in before the connect above give no further readyRead, so they are
        // fetched here.
        onReadyRead();
    }
}

void SimDevice::onReadyRead()
{
    if (m_stream) {
        m_receiver.parse(m_stream, false);
    }
}

void SimDevice::reply(quint16 type, const QByteArray& payload)
{
    if (m_stream) {
        m_stream->write(DeviceFrame::build(type, payload));
    }
}

void SimDevice::onMessage(quint16 type, const QByteArray& payload)
{
    QString shown = DeviceFrame::hexPreview(payload, kLogPayloadBytes);
    if (type == MsgConnectToAp) {
        // The request carries the WiFi key; only the network's name is shown.
        const int n = payload.isEmpty() ? 0 : quint8(payload.at(0));
        // The first byte is the length of the name: with 6 in front of "Office", mid(1, 6) takes
        // the name and leaves out what follows it.
        shown = QStringLiteral("ssid %1").arg(QString::fromLatin1(payload.mid(1, n)));
    }
    log(QStringLiteral("RX 0x%1 %2 bytes %3").arg(type, 4, 16, QLatin1Char('0')).arg(payload.size()).arg(shown));

    bool known = false;
    const QByteArray answer = managementReply(type, payload, &known);
    if (!known) {
        // An unknown request is answered with the generic error, whose payload is the type that
        // was not understood.
        reply(MsgGenericError, bigEndian16(type));
    } else if (!answer.isNull()) {
        // Null and empty differ here: a null array sends nothing, while an empty one is sent as a
        // reply without payload. That is why some replies start from QByteArray("").
        reply(type, answer);
    }
}

// The reply payload for a request; a null array when the request gets no reply.
QByteArray SimDevice::managementReply(quint16 type, const QByteArray& payload, bool* known)
{
    *known = true;
    SimSettings& s = m_settings;
    switch (type) {
    case MsgFwVersion:
        // Version 1.4.300 becomes the bytes 01 04 01 2C.
        return QByteArray(1, char(s.fwMajor)) + char(s.fwMinor) + bigEndian16(s.fwBuild);
    case MsgBatteryCapacity:
        return QByteArray(1, char(s.battery));
    case MsgSelectedCommIntf:
        return QByteArray(1, char(s.selectedInterface));
    case MsgBtAddress:
        // The 48-bit address goes out in two parts, high end first: 0x001122AABBCC gives 001122AA
        // and then BBCC.
        return bigEndian32(quint32(s.btAddress >> 16)).append(bigEndian16(quint16(s.btAddress)));
    case MsgBtPort:
        return QByteArray(1, char(s.btPort));
    case MsgTcpPort:
        return bigEndian16(s.tcpPort);
    case MsgDeviceName:
        return s.deviceName + '\0';
    case MsgStaticIp:
        return s.hasStaticIp ? bigEndian32(s.staticIp) + bigEndian32(s.staticMask) : QByteArray("");
    case MsgWifiStatus:
        return char(s.wifiSsid.size()) + s.wifiSsid + char(s.wifiConnected ? 1 : 0);
    case MsgAccessPoints: {
        QByteArray list("");
        for (const QByteArray& ap : s.accessPoints) {
            // Each name follows its length in one byte, so the default list takes 7 + 6 + 4 = 17
            // bytes.
            list += char(ap.size()) + ap;
        }
        return list;
    }
    case MsgSelectCommIntf:
        // The setting changes only when the simulator is set to accept and the payload is exactly
        // one byte. The status is sent in either case.
        if (s.selectStatus == 0 && payload.size() == 1) {
            s.selectedInterface = quint8(payload.at(0));
        }
        return QByteArray(1, char(s.selectStatus));
    case MsgConnectToAp:
        if (!payload.isEmpty()) {
            // Only the name is kept, so that a later status request reports the new network as
            // connected.
            s.wifiSsid = payload.mid(1, quint8(payload.at(0)));
            s.wifiConnected = true;
        }
        return QByteArray();
    case MsgSetStaticIp:
        if (payload.size() == 8) {
            s.hasStaticIp = true;
            s.staticIp = qFromBigEndian<quint32>(payload.constData());
            s.staticMask = qFromBigEndian<quint32>(payload.constData() + 4);
        }
        return QByteArray();
    case MsgScanFeedback:
        return QByteArray();
    default:
        *known = false;
        return QByteArray();
    }
}

bool SimDevice::startScan(const QList<ScanStep>& steps)
{
    // Refuses a second scan while steps are left, since replacing the list would mix two scans in
    // the stream. An empty list is refused too, as first() below needs an element.
    if (!m_stream || !m_steps.isEmpty() || steps.isEmpty()) {
        return false;
    }
    m_steps = steps;
    log(QStringLiteral("scan: %1 messages").arg(steps.size()));
    m_stepTimer.start(m_steps.first().delayMs);
    return true;
}

void SimDevice::onNextStep()
{
    // The stream pointer turns null when the stream is deleted during a scan. The steps left over
    // then stay until the next attach() clears them.
    if (m_steps.isEmpty() || !m_stream) {
        return;
    }
    m_stream->write(m_steps.takeFirst().frame);
    if (m_steps.isEmpty()) {
        log(QStringLiteral("scan sent"));
        emit sigScanFinished();
    } else {
        // The delay counts from the sending of the previous step, not from the start of the scan.
        m_stepTimer.start(m_steps.first().delayMs);
    }
}
