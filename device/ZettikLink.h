#pragma once

#include "device/LinkType.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QIODevice>
#include <QList>
#include <QSerialPort>
#include <QString>

#include <functional>

class BluetoothSocketApi;
class SerialPortWatcher;

// One serial port as the link sees it when it looks for the scanner.
struct UsbPortInfo
{
    QString portName;
    bool hasVendorIdentifier = false;
    bool hasProductIdentifier = false;
    quint16 vendorIdentifier = 0;
    quint16 productIdentifier = 0;
};

// The byte pipe to the scanner. Finds, opens and keeps a USB serial port, a
// Bluetooth RFCOMM connection or a TCP connection (the latter two optionally in
// TLS-PSK), driven by a one-second timer while listening.
class ZettikLink : public QIODevice
{
    Q_OBJECT
public:
    enum LinkState : quint8 {
        Idle = 0,
        Connecting = 1,
        Connected = 2,
    };

    using UsbPortLister = std::function<QList<UsbPortInfo>()>;

    explicit ZettikLink(QObject* parent = nullptr);
    ~ZettikLink() override;

    void setBtAddress(const QByteArray& address, quint16 channel);
    void setTcpAddress(const QByteArray& host, quint16 port);
    void useLinkType(LinkType type);
    void useTls(bool on);
    void setPsk(const QByteArray& key);
    // The TLS key file for the connections from now on (empty: the installation's default).
    void setTlsKeyFile(const QString& path) { m_tlsKeyFile = path; }
    void setListening(bool on);

    LinkType linkType() const { return m_activeType; }
    bool isConnected() const { return m_state == Connected; }

    // Seams: where serial ports are listed (default: the system's list), what
    // says that the list may have changed, the tick interval (default 1000 ms)
    // and the socket layer under Bluetooth. The system's list is watched by the
    // platform's watcher; a lister of one's own is asked at every tick unless a
    // watcher is given too (which the link does not take over).
    void setUsbPortLister(UsbPortLister lister);
    void setSerialPortWatcher(SerialPortWatcher* watcher);
    void setTickInterval(int ms);
    void setBluetoothSocketApi(BluetoothSocketApi* api);

    bool isSequential() const override { return true; }
    void close() override;
    qint64 bytesAvailable() const override;

signals:
    void sigError();
    // A LinkType's number: the device object hands it on across threads.
    void sigConnected(int linkType);
    void sigConnecting(int linkType);
    void sigDataAvailable();

public slots:
    void onClosing();
    void onError();
    void onUsbError(QSerialPort::SerialPortError error);
    void onConnected();
    void onConnectedTls(bool success);
    void onHostLookup(const QHostInfo& host);
    void onDestroyed(QObject* object);
    void onDataAvailable();

protected:
    void timerEvent(QTimerEvent* event) override;
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    void setState(LinkState state);
    // The timer runs only while a tick has something to do.
    void updateTimer();
    bool needsTick();
    // Whether the serial ports are to be listed now: always without a watcher,
    // else only after it reported a change.
    bool portsToBeListed();
    void adoptPortWatcher(SerialPortWatcher* watcher);
    void onPortsMayHaveChanged();
    bool lookForUsbPort(QString* portName);
    bool findUsbPort(QString* portName) const;
    bool usbPortExists(const QString& portName) const;
    void openUsb(const QString& portName);
    void tryBluetooth();
    void tryTcp();
    // The TCP address at once for a literal address, else by a host lookup.
    void resolveTcpHost();
    void beginAttempt(LinkType type, QIODevice* transport);
    void writeGreeting();
    void setError(const QString& text);

    LinkType m_selectedType = LinkType::Usb;
    LinkType m_activeType = LinkType::None;
    bool m_tlsEnabled = false;
    LinkState m_state = Idle;
    quint8 m_connectTicks = 0;
    LinkType m_lastType = LinkType::None;
    int m_timerId = 0;
    QByteArray m_btAddress;
    QByteArray m_tcpHost;
    QByteArray m_psk;
    QString m_tlsKeyFile;
    QHostAddress m_tcpAddress;
    quint16 m_btChannel = 0;
    quint16 m_tcpPort = 0;
    QIODevice* m_transport = nullptr;

    QString m_usbPortName; // as listed, to notice when the port disappears
    int m_lookupId = -1;
    int m_tickMs;
    UsbPortLister m_portLister;
    bool m_listening = false;
    SerialPortWatcher* m_portWatcher = nullptr;
    bool m_ownsPortWatcher = false;
    // The platform's watcher is made when the ports first matter, once.
    bool m_useSystemWatcher = true;
    bool m_portsMayHaveChanged = true;
    BluetoothSocketApi* m_btApi = nullptr;
};
