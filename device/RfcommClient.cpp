/*
 * Carries a Bluetooth byte stream behind the QIODevice interface. connectTo creates a socket and
 * lends it to a connector thread; the outcome returns as a queued call to onConnectorFinished, and
 * after success two socket notifiers drive the traffic. Received bytes pass through m_scratch into
 * m_received, where reads are served, and written bytes wait in m_unsent until the socket takes
 * them. While m_connector is set, reading and writing are refused. Failures go through fail, which
 * ends in close.
 */
#include "device/RfcommClient.h"

#include "device/ReceiveBuffer.h"
#include "device/RfcommConnector.h"
#include "platform/BluetoothSocketApi.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cstring>
#include <limits>

namespace {
constexpr int kReceiveChunkBytes = 10000;
}

RfcommClient::RfcommClient(QObject* parent, BluetoothSocketApi* api)
    : QIODevice(parent), m_socket(BluetoothSocketApi::kInvalidSocket), m_api(api ? api : platformBluetoothSocketApi()),
      m_scratch(kReceiveChunkBytes, Qt::Uninitialized)
{
}

RfcommClient::~RfcommClient()
{
    // A connector may still be blocked in its connect; close detaches it, so it makes no further
    // use of this object.
    close();
}

quint64 RfcommClient::parseAddress(const QByteArray& address)
{
    // Example: "00:11:22:33:44:55" becomes the digits 001122334455 and the value 0x001122334455.
    // Text that is not hexadecimal yields 0.
    QByteArray digits = address;
    digits.replace(':', QByteArray());
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 16);
    return ok ? value : 0;
}

bool RfcommClient::connectTo(const QByteArray& address, quint16 channel)
{
    // Ends an earlier link or attempt first, which emits disconnected if there was one. The bytes
    // it received are dropped next, so they cannot run into the new stream.
    close();
    m_received.clear();
    int error = 0;
    m_socket = m_api->createSocket(&error);
    if (m_socket == BluetoothSocketApi::kInvalidSocket) {
        fail(QStringLiteral("WSASocket error %1 (%2)").arg(error).arg(m_api->errorText(error)));
        return false;
    }
    m_connector = new RfcommConnector(this, ++m_attempt, m_api, m_socket, parseAddress(address), channel);
    m_connector->start(QThread::InheritPriority);
    return true;
}

void RfcommClient::onConnectorFinished(quint64 attempt, int error)
{
    // A queued result can arrive after its attempt was given up. If attempt 1 reports when
    // connectTo has already begun attempt 2, the numbers differ and the result is dropped.
    if (attempt == m_attempt && m_connector)
        onConnected(error);
}

void RfcommClient::onConnected(int error)
{
    if (!m_connector)
        return;
    if (error == 0) {
        // Opening the device and releasing the connector both precede connected(), so a slot of
        // that signal can write at once. The connector has already marked its result as delivered,
        // so the socket stays with the client.
        QIODevice::open(QIODevice::ReadWrite);
        releaseConnector();
        m_readNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &RfcommClient::onReadable);
        m_writeNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Write, this);
        // An idle socket is nearly always writable and would keep firing, so flush enables this
        // notifier only while bytes are queued.
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &RfcommClient::onWritable);
        emit connected();
        return;
    }
    // A host that is down ends the attempt with disconnected alone, without sigError.
    if (m_api->isHostDown(error)) {
        close();
        return;
    }
    fail(QStringLiteral("WSAConnect error %1 (%2)").arg(error).arg(m_api->errorText(error)));
}

void RfcommClient::releaseConnector()
{
    if (!m_connector)
        return;
    RfcommConnector* connector = m_connector;
    m_connector = nullptr;
    // The answer settles who closes the socket. After false the connector does, and m_socket is
    // invalidated so that close() leaves it alone.
    const bool socketIsOurs = connector->detach();
    if (!socketIsOurs) {
        // The connector still blocks in connect(): wake it; it closes the socket.
        m_api->shutdownSocket(m_socket);
        m_socket = BluetoothSocketApi::kInvalidSocket;
    }
    if (connector->isRunning())
        connect(connector, &QThread::finished, connector, &QObject::deleteLater);
    else
        connector->deleteLater();
}

void RfcommClient::onReadable()
{
    int error = 0;
    const qint64 n = m_api->receive(m_socket, m_scratch.data(), m_scratch.size(), &error);
    if (n > 0) {
        m_received.append(m_scratch.constData(), static_cast<int>(n));
        emit readyRead();
        return;
    }
    if (n == 0) {
        close();
        return;
    }
    if (!m_api->wouldBlock(error))
        fail(QStringLiteral("WSARecv callback error %1 (%2)").arg(error).arg(m_api->errorText(error)));
}

void RfcommClient::onWritable()
{
    flush("WSASend callback error %1 (%2)");
}

bool RfcommClient::flush(const char* errorFormat)
{
    // A send may take only part of the queue: with 5000 bytes queued and 3000 accepted, the loop
    // offers the other 2000 next. If the socket would block, they stay queued and the write
    // notifier is enabled.
    while (!m_unsent.isEmpty()) {
        int error = 0;
        const qint64 n = m_api->send(m_socket, m_unsent.constData(), m_unsent.size(), &error);
        if (n < 0) {
            if (m_api->wouldBlock(error))
                break;
            fail(QString::fromLatin1(errorFormat).arg(error).arg(m_api->errorText(error)));
            return false;
        }
        m_unsent.remove(0, static_cast<int>(n));
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_unsent.isEmpty());
    return true;
}

void RfcommClient::fail(const QString& text)
{
    // The text is set before the signal so that slots can read it. When no socket could be
    // created, close() finds nothing to end and disconnected is not emitted.
    setErrorString(text);
    emit sigError();
    close();
}

qint64 RfcommClient::bytesAvailable() const
{
    return m_received.size() + QIODevice::bytesAvailable();
}

qint64 RfcommClient::readData(char* data, qint64 maxSize)
{
    if (m_socket == BluetoothSocketApi::kInvalidSocket || m_connector)
        return -1;
    return takeReceived(m_received, data, maxSize);
}

qint64 RfcommClient::writeData(const char* data, qint64 maxSize)
{
    if (m_socket == BluetoothSocketApi::kInvalidSocket || m_connector)
        return -1;
    // The upper limit keeps the queue's total length within an int.
    if (!data || maxSize <= 0 || maxSize > std::numeric_limits<int>::max() - m_unsent.size()) {
        qCritical() << "RfcommClient::writeData: Invalid data/data size";
        return -1;
    }
    const bool wasIdle = m_unsent.isEmpty();
    m_unsent.append(data, static_cast<int>(maxSize));
    // Bytes already queued go out when the socket becomes writable, in order.
    if (wasIdle && !flush("WSASend error %1 (%2)"))
        return -1;
    return maxSize;
}

void RfcommClient::close()
{
    // Makes a repeated close harmless and keeps disconnected from being emitted twice for one
    // link.
    if (m_socket == BluetoothSocketApi::kInvalidSocket && !m_connector)
        return;
    releaseConnector();
    // close() may run inside a notifier's own activation (a reader closing on bad data).
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_socket != BluetoothSocketApi::kInvalidSocket) {
        m_api->closeSocket(m_socket);
        m_socket = BluetoothSocketApi::kInvalidSocket;
    }
    m_unsent.clear();
    QIODevice::close();
    emit disconnected();
}
