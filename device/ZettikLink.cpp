/*
 * Keeps one byte stream to the scanner over a USB serial port, Bluetooth or TCP. While listening,
 * timer ticks look for work: in Idle a tick starts an attempt, and beginAttempt makes the new
 * transport current in Connecting. A signal of the transport, or the first bytes from a USB port,
 * then moves the link to Connected. Endings and failures meet in onClosing, which gives up the
 * transport, returns to Idle and leaves the next attempt to a tick. Reads and writes go straight
 * to m_transport, which is the port, the socket or a TLS channel on that socket. State changes go
 * through setState, because it also starts or stops the timer.
 */
#include "device/ZettikLink.h"

#include "device/DeviceFrame.h"
#include "device/DeviceMessages.h"
#include "device/RfcommClient.h"
#include "device/TlsOnBt.h"
#include "platform/SerialPortWatcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSerialPortInfo>
#include <QTcpSocket>
#include <QTimerEvent>

#include <limits>

namespace {
constexpr int kDefaultTickMs = 1000;
// Ticks an attempt may stay unanswered in automatic mode before it is dropped.
constexpr int kConnectTimeoutTicks = 40;
// The most that goes to the serial port in one write: 70000 bytes go out as 32768, 32768 and 4464.
constexpr qint64 kUsbPieceBytes = 32768;
// A shorter address counts as none, and tryBluetooth then makes no attempt.
constexpr int kMinBtAddressChars = 12;

struct UsbId
{
    quint16 vendor;
    quint16 product;
};
// Vendor and product have to match as a pair; the vendor of one entry with the product of another
// is no match.
constexpr UsbId kScannerUsbIds[] = {{0x11A1, 0x8000}, {0x0483, 0x5740}, {0x0525, 0xA4A7}, {0x261C, 0x1220}};

QList<UsbPortInfo> systemSerialPorts()
{
    QList<UsbPortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        UsbPortInfo port;
        port.portName = info.portName();
        // Qt gives 0 for an identifier the system does not know, so the flags are needed to tell
        // that from a real number.
        port.hasVendorIdentifier = info.hasVendorIdentifier();
        port.hasProductIdentifier = info.hasProductIdentifier();
        port.vendorIdentifier = info.vendorIdentifier();
        port.productIdentifier = info.productIdentifier();
        ports.append(port);
    }
    return ports;
}
} // namespace

ZettikLink::ZettikLink(QObject* parent) : QIODevice(parent), m_tickMs(kDefaultTickMs), m_portLister(systemSerialPorts)
{
}

ZettikLink::~ZettikLink()
{
    // The timer has to stop first: close ends in setState(Idle), which would start it again while
    // the link is still listening.
    setListening(false);
    // Nobody is left to hear about the connection ending with the link.
    blockSignals(true);
    close();
}

void ZettikLink::setUsbPortLister(UsbPortLister lister)
{
    // Nothing reports changes of a list of one's own.
    m_useSystemWatcher = !lister;
    // An empty lister brings back the system's list. The test above has to come before this move,
    // which may leave lister empty.
    m_portLister = lister ? std::move(lister) : UsbPortLister(systemSerialPorts);
    m_portsMayHaveChanged = true;
    updateTimer();
}

void ZettikLink::setSerialPortWatcher(SerialPortWatcher* watcher)
{
    m_useSystemWatcher = false;
    adoptPortWatcher(watcher);
    // adoptPortWatcher marks any watcher as owned, so this has to follow it. Otherwise the
    // caller's watcher would be deleted when the next one is adopted.
    m_ownsPortWatcher = false;
}

void ZettikLink::adoptPortWatcher(SerialPortWatcher* watcher)
{
    if (m_portWatcher) {
        disconnect(m_portWatcher, nullptr, this, nullptr);
        if (m_ownsPortWatcher)
            delete m_portWatcher;
    }
    m_portWatcher = watcher;
    m_ownsPortWatcher = true;
    if (m_portWatcher)
        connect(m_portWatcher, &SerialPortWatcher::sigPortsMayHaveChanged, this, &ZettikLink::onPortsMayHaveChanged);
    // Whatever happened before the watcher listened is found by one look.
    m_portsMayHaveChanged = true;
    updateTimer();
}

void ZettikLink::onPortsMayHaveChanged()
{
    m_portsMayHaveChanged = true;
    updateTimer();
}

// This query can change state: the first call that needs it creates the platform's watcher. The
// flag drops before the attempt, so a platform that offers none is asked once and its ports are
// then listed at every tick. adoptPortWatcher comes back here through updateTimer, but by then the
// watcher is set and no second one is made.
bool ZettikLink::portsToBeListed()
{
    if (!m_portWatcher && m_useSystemWatcher) {
        m_useSystemWatcher = false;
        if (SerialPortWatcher* watcher = createPlatformSerialPortWatcher(this))
            adoptPortWatcher(watcher);
    }
    return !m_portWatcher || m_portsMayHaveChanged;
}

void ZettikLink::setTickInterval(int ms)
{
    m_tickMs = ms;
    // A running timer keeps its old interval, so it is ended here and updateTimer starts a new one
    // if a tick is still needed.
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    updateTimer();
}

void ZettikLink::setState(LinkState state)
{
    m_state = state;
    updateTimer();
}

bool ZettikLink::needsTick()
{
    // Attempts are timed and a USB port is greeted, tick by tick.
    if (m_state == Connecting)
        return true;
    // With only USB selected and a watcher in place, the timer rests until a change is reported.
    // The other types keep ticking in order to retry. USB is tested before portsToBeListed, so
    // Bluetooth or TCP alone creates no watcher.
    if (m_state == Idle)
        return m_selectedType != LinkType::None && (m_selectedType != LinkType::Usb || portsToBeListed());
    // Connected: only a USB port coming (automatic mode) or going is looked for;
    // a lost socket reports itself.
    return (m_activeType == LinkType::Usb || m_selectedType == LinkType::Auto) && portsToBeListed();
}

void ZettikLink::updateTimer()
{
    // Evaluated before m_timerId is looked at: needsTick may adopt a watcher, which runs this
    // method again and may already have started the timer.
    const bool wanted = m_listening && needsTick();
    if (wanted && m_timerId == 0) {
        m_timerId = startTimer(m_tickMs, Qt::CoarseTimer);
    } else if (!wanted && m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void ZettikLink::setBluetoothSocketApi(BluetoothSocketApi* api)
{
    m_btApi = api;
}

void ZettikLink::setError(const QString& text)
{
    // Set before the signal, so that a slot asking for errorString gets the new text.
    setErrorString(text);
    emit sigError();
}

void ZettikLink::setBtAddress(const QByteArray& address, quint16 channel)
{
    // Compared before the members are overwritten. A new address ends the connection only where
    // Bluetooth is the selected type; in automatic mode it waits for the next Bluetooth attempt.
    const bool changed = address != m_btAddress || channel != m_btChannel;
    m_btAddress = address;
    m_btChannel = channel;
    if (changed && m_selectedType == LinkType::Bluetooth)
        close();
}

void ZettikLink::setTcpAddress(const QByteArray& host, quint16 port)
{
    // No host means "no new address", not "port 0": the peer found so far
    // keeps being tried on its real port.
    if (host.isEmpty())
        return;
    const bool changed = host != m_tcpHost || port != m_tcpPort;
    m_tcpHost = host;
    m_tcpPort = port;
    if (!changed)
        return;
    // Until the new host is resolved, the null address keeps tryTcp from connecting to the old
    // one.
    m_tcpAddress.clear();
    resolveTcpHost();
    if (m_selectedType == LinkType::Tcp)
        close();
}

void ZettikLink::resolveTcpHost()
{
    QHostAddress literal;
    if (literal.setAddress(QString::fromLatin1(m_tcpHost))) {
        m_tcpAddress = literal;
        return;
    }
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = QHostInfo::lookupHost(QString::fromLatin1(m_tcpHost), this, &ZettikLink::onHostLookup);
}

void ZettikLink::useLinkType(LinkType type)
{
    if (type != m_selectedType)
        close();
    m_selectedType = type;
    // The need for a tick depends on the selected type: leaving None, for example, has to start
    // the timer here.
    updateTimer();
}

void ZettikLink::useTls(bool on)
{
    // The flag is read when a socket connects, so an existing connection has to end before a
    // change can take effect.
    if (on != m_tlsEnabled)
        close();
    m_tlsEnabled = on;
}

void ZettikLink::setPsk(const QByteArray& key)
{
    // Used from the next TLS start on; unlike useTls, this leaves a running connection alone.
    m_psk = key;
}

void ZettikLink::setListening(bool on)
{
    // Switching off only stops the ticks: an open connection stays, while a running attempt is no
    // longer timed.
    m_listening = on;
    updateTimer();
}

bool ZettikLink::lookForUsbPort(QString* portName)
{
    if (!portsToBeListed())
        return false;
    // Cleared before the ports are listed, so that a change reported in the meantime sets it again
    // and brings another look.
    m_portsMayHaveChanged = false;
    return findUsbPort(portName);
}

bool ZettikLink::findUsbPort(QString* portName) const
{
    // The first match in the lister's order wins; without one, portName stays untouched.
    for (const UsbPortInfo& port : m_portLister()) {
        if (!port.hasVendorIdentifier || !port.hasProductIdentifier)
            continue;
        for (const UsbId& id : kScannerUsbIds) {
            if (port.vendorIdentifier == id.vendor && port.productIdentifier == id.product) {
                *portName = port.portName;
                return true;
            }
        }
    }
    return false;
}

bool ZettikLink::usbPortExists(const QString& portName) const
{
    for (const UsbPortInfo& port : m_portLister()) {
        if (port.portName == portName)
            return true;
    }
    return false;
}

void ZettikLink::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        QIODevice::timerEvent(event);
        return;
    }
    // Bytes and socket state changes that are already waiting decide this tick.
    QPointer<ZettikLink> alive(this);
    // A handler that runs here may delete the link or change its state. So alive is checked before
    // any member is used, and m_state is read only afterwards.
    QCoreApplication::processEvents();
    if (!alive)
        return;

    QString portName;
    if (m_selectedType == LinkType::Auto) {
        // In automatic mode USB has priority: a listed scanner port replaces even a connected
        // Bluetooth or TCP link. A running attempt is left to finish or time out first.
        if ((m_state == Idle || (m_state == Connected && m_activeType != LinkType::Usb)) && lookForUsbPort(&portName))
            openUsb(portName);
        // beginAttempt sets the count to 0, so at the default interval an attempt is dropped after
        // about 40 seconds.
        if (m_state == Connecting && ++m_connectTicks >= kConnectTimeoutTicks) {
            qDebug() << "Timed out" << (m_activeType == LinkType::Tcp ? "TCP" : "RFCOMM");
            onClosing();
        }
        // onClosing stores the type that ended, so Bluetooth and TCP take turns. After a Bluetooth
        // timeout this test fails and the next one starts TCP in the same tick; after USB,
        // Bluetooth comes first.
        if (m_state == Idle && m_lastType != LinkType::Bluetooth)
            tryBluetooth();
        if (m_state == Idle && m_lastType != LinkType::Tcp)
            tryTcp();
    } else if (m_state == Idle) {
        switch (m_selectedType) {
        case LinkType::Usb:
            if (lookForUsbPort(&portName))
                openUsb(portName);
            break;
        case LinkType::Bluetooth:
            tryBluetooth();
            break;
        case LinkType::Tcp:
            tryTcp();
            break;
        default:
            break;
        }
    }
    // Repeated at each tick while the port is silent; onDataAvailable ends this with the first
    // bytes that arrive.
    if (m_activeType == LinkType::Usb && m_state == Connecting)
        writeGreeting();
    if (m_state == Connected && m_activeType == LinkType::Usb && portsToBeListed()) {
        m_portsMayHaveChanged = false;
        // The port is looked for by the name it was opened under; its identifiers are not compared
        // again.
        if (!usbPortExists(m_usbPortName))
            close();
    }
    // m_portsMayHaveChanged may have been cleared above without a state change, and with a watcher
    // the timer can then rest.
    updateTimer();
}

void ZettikLink::writeGreeting()
{
    // A battery-level request: the smallest complete frame wakes the scanner.
    if (m_transport)
        m_transport->write(DeviceFrame::header(MsgBatteryCapacity, 0));
}

void ZettikLink::beginAttempt(LinkType type, QIODevice* transport)
{
    m_activeType = type;
    setState(Connecting);
    m_connectTicks = 0;
    emit sigConnecting(int(type));
    m_transport = transport;
    // Unbuffered, so that QIODevice holds back no data of its own. The link is open from the
    // attempt on, so isOpen does not mean connected; isConnected does.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void ZettikLink::openUsb(const QString& portName)
{
    // In automatic mode a connected Bluetooth or TCP link may still be here. It has to go first,
    // because there is one m_transport for all types.
    if (m_transport)
        onClosing();
    auto* port = new QSerialPort(portName, this);
    if (!port->open(QIODevice::ReadWrite)) {
        setError(QStringLiteral("Cannot open USB: %1").arg(port->errorString()));
        port->deleteLater();
        // Tried again, and reported, at every tick while it is listed.
        m_portsMayHaveChanged = true;
        return;
    }
    port->setDataTerminalReady(true);
    m_usbPortName = portName;
    beginAttempt(LinkType::Usb, port);
    // Connected only after a successful open, so that a failed one is reported once, by the branch
    // above.
    connect(port, &QSerialPort::errorOccurred, this, &ZettikLink::onUsbError);
    connect(port, &QIODevice::aboutToClose, this, &ZettikLink::onClosing);
    connect(port, &QIODevice::readyRead, this, &ZettikLink::onDataAvailable);
    writeGreeting();
}

void ZettikLink::tryBluetooth()
{
    // Without an address Bluetooth still takes its turn: otherwise, in automatic
    // mode, a lost TCP connection would leave TCP as the last type forever and
    // never be tried again.
    if (m_btAddress.size() < kMinBtAddressChars) {
        m_lastType = LinkType::Bluetooth;
        return;
    }
    auto* client = new RfcommClient(this, m_btApi);
    beginAttempt(LinkType::Bluetooth, client);
    connect(client, &RfcommClient::sigError, this, &ZettikLink::onError);
    connect(client, &RfcommClient::connected, this, &ZettikLink::onConnected);
    connect(client, &RfcommClient::disconnected, this, &ZettikLink::onClosing);
    // Comes last: the transport, the state and the signal connections have to be in place should a
    // result arrive at once.
    client->connectTo(m_btAddress, m_btChannel);
}

void ZettikLink::tryTcp()
{
    if (m_tcpAddress.isNull()) {
        // A host without an address gives up its turn and is looked up; a later tick connects once
        // onHostLookup has stored the address.
        m_lastType = LinkType::Tcp;
        if (m_tcpHost.isEmpty())
            return;
        resolveTcpHost();
        return;
    }
    auto* socket = new QTcpSocket(this);
    beginAttempt(LinkType::Tcp, socket);
    connect(socket, &QAbstractSocket::errorOccurred, this, &ZettikLink::onError);
    connect(socket, &QAbstractSocket::disconnected, this, &ZettikLink::onClosing);
    connect(socket, &QAbstractSocket::connected, this, &ZettikLink::onConnected);
    socket->connectToHost(m_tcpAddress, m_tcpPort, QIODevice::ReadWrite);
}

void ZettikLink::onHostLookup(const QHostInfo& host)
{
    if (host.lookupId() == m_lookupId)
        m_lookupId = -1;
    const QList<QHostAddress> addresses = host.addresses();
    if (host.error() != QHostInfo::NoError || addresses.isEmpty()) {
        setError(QStringLiteral("cannot resolve IP address for %1: %2").arg(host.hostName(), host.errorString()));
    } else if (addresses.size() == 1) {
        m_tcpAddress = addresses.first();
    } else {
        // Nothing here tells which of several addresses is the scanner's, so none is taken. A name
        // with both an IPv4 and an IPv6 address ends here too.
        setError(QStringLiteral("more than one IP address found for %1").arg(host.hostName()));
    }
}

void ZettikLink::onConnected()
{
    // A direct call has no sender and passes; a signal from anything but the current transport is
    // ignored.
    if (sender() && sender() != m_transport)
        return;
    if (m_tlsEnabled && (m_activeType == LinkType::Bluetooth || m_activeType == LinkType::Tcp)) {
        // The state stays Connecting during the handshake, so the automatic mode's timeout covers
        // it too. Its result arrives in onConnectedTls, which knows the channel by its parent, the
        // current socket.
        auto* tls = new TlsOnBt(1, m_transport);
        tls->setKeyFile(m_tlsKeyFile);
        if (!m_psk.isEmpty())
            tls->setPsk(m_psk);
        connect(tls, &TlsOnBt::sigConnected, this, &ZettikLink::onConnectedTls);
        if (!tls->start(m_transport)) {
            setError(tls->errorString());
            close();
        }
        return;
    }
    connect(m_transport, &QIODevice::readyRead, this, &ZettikLink::sigDataAvailable);
    setState(Connected);
    emit sigConnected(int(m_activeType));
}

void ZettikLink::onConnectedTls(bool success)
{
    auto* tls = qobject_cast<TlsOnBt*>(sender());
    if (!tls || tls->parent() != m_transport)
        return;
    if (!success) {
        setError(tls->errorString());
        close();
        return;
    }
    QIODevice* raw = m_transport;
    connect(tls, &QIODevice::readyRead, this, &ZettikLink::sigDataAvailable);
    connect(tls, &QIODevice::aboutToClose, this, &ZettikLink::onClosing);
    connect(tls, &QIODevice::aboutToClose, raw, &QObject::deleteLater);
    connect(tls, &TlsOnBt::sigError, this, &ZettikLink::onError);
    // From here on the transport's parent is the socket and not the link, which is how onClosing
    // finds the object to delete. The socket's own signals stay connected, so its loss still ends
    // the link.
    m_transport = tls;
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    setState(Connected);
    emit sigConnected(int(m_activeType));
}

void ZettikLink::onClosing()
{
    // One ending can arrive here several times, through close, aboutToClose and disconnected. The
    // first call clears m_transport and the others return.
    if (!m_transport)
        return;
    // m_activeType itself is not reset, so linkType still names the ended connection.
    m_lastType = m_activeType;
    // The outermost object goes: a TLS channel is a child of its socket.
    QObject* owned = m_transport->parent() == this ? static_cast<QObject*>(m_transport) : m_transport->parent();
    disconnect(m_transport, nullptr, this, nullptr);
    disconnect(owned, nullptr, this, nullptr);
    // Deleted later, since this may be running inside a signal of that very object.
    owned->deleteLater();
    m_transport = nullptr;
    // Read before setState overwrites it: an attempt that did not get through ends without
    // sigConnected.
    const bool wasConnected = m_state != Connecting;
    setState(Idle);
    if (wasConnected)
        emit sigConnected(int(LinkType::None));
    QIODevice::close();
}

void ZettikLink::close()
{
    QIODevice::close();
    if (m_transport)
        m_transport->close();
    // A socket that is still connecting closes without a signal.
    onClosing();
}

void ZettikLink::onError()
{
    auto* source = qobject_cast<QIODevice*>(sender());
    if (!source)
        return;
    const QString kind = qobject_cast<RfcommClient*>(source) ? QStringLiteral("Bluetooth") : QStringLiteral("TCP");
    // Reported before the state changes, so a slot of sigError still sees whether the link was
    // connected.
    setError(QStringLiteral("%1 %2").arg(kind, source->errorString()));
    if (m_state == Connected)
        close();
    else if (m_state == Connecting)
        onClosing();
}

void ZettikLink::onUsbError(QSerialPort::SerialPortError error)
{
    auto* port = qobject_cast<QSerialPort*>(sender());
    if (!port || error == QSerialPort::NoError)
        return;
    // Other errors, such as WriteError, are reported too but leave the port open.
    setError(port->errorString());
    // A pseudo-terminal whose far side went away reports ReadError, over and over.
    if (error == QSerialPort::DeviceNotFoundError || error == QSerialPort::ResourceError ||
        error == QSerialPort::ReadError)
        close();
}

void ZettikLink::onDestroyed(QObject* object)
{
    qDebug() << "Destroyed" << object;
}

void ZettikLink::onDataAvailable()
{
    // Whatever a USB port sends first counts as its answer. The bytes are not read here, so they
    // remain for the reader, who hears of the connection before the data.
    if (m_activeType == LinkType::Usb && m_state == Connecting) {
        setState(Connected);
        emit sigConnected(int(LinkType::Usb));
    }
    emit sigDataAvailable();
}

qint64 ZettikLink::bytesAvailable() const
{
    // The base class adds bytes it holds itself, such as those put back with ungetChar.
    return (m_transport ? m_transport->bytesAvailable() : 0) + QIODevice::bytesAvailable();
}

qint64 ZettikLink::readData(char* data, qint64 maxSize)
{
    return m_transport ? m_transport->read(data, maxSize) : -1;
}

qint64 ZettikLink::writeData(const char* data, qint64 maxSize)
{
    if (maxSize > std::numeric_limits<int>::max()) {
        qCritical() << "ZettikLink::writeData only accepts" << std::numeric_limits<int>::max() << "bytes";
        return -1;
    }
    if (!m_transport)
        return -1;
    if (m_activeType != LinkType::Usb)
        return m_transport->write(data, maxSize);
    // A result of -1 does not mean that nothing was sent: earlier pieces may already have been
    // accepted.
    for (qint64 done = 0; done < maxSize; done += kUsbPieceBytes) {
        if (m_transport->write(data + done, qMin(kUsbPieceBytes, maxSize - done)) < 0)
            return -1;
    }
    return maxSize;
}
