#include "app/AppCore.h"

#include "app/Configuration.h"
#include "device/DeviceText.h"
#include "imaging/ImageProcessor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QTimerEvent>

namespace {

// Device message types that the core sends or reads.
enum : quint16 {
    MsgQrCodeText = 0x0039,
    MsgSelectCommIntf = 0x1203,
    MsgSelectedCommIntf = 0x1303,
    MsgDeviceName = 0x1312,
    MsgBtAddress = 0x1315,
    MsgBtPort = 0x1316,
    MsgTcpPort = 0x1317,
    MsgFwVersion = 0x1401,
    MsgBatteryCapacity = 0x1402,
    MsgAccessPoints = 0x1403,
    MsgWifiStatus = 0x1404,
    MsgFailureCondition = 0xFF00,
};

enum LinkType { LinkNone = 0, LinkUsb = 1, LinkBluetooth = 2, LinkTcp = 3, LinkAuto = 4 };

constexpr int kStatusPollMs = 10000;
const char kLogFileName[] = "Zettik.log";

AppCore* s_instance = nullptr;
QtMessageHandler s_previousHandler = nullptr;

} // namespace

AppCore::AppCore(QObject* parent, const QString& installDir) : QObject(parent)
{
    // Installed once per process; a second core (tests) must not chain to itself.
    const QtMessageHandler previous = qInstallMessageHandler(&AppCore::logMessage);
    if (previous != &AppCore::logMessage)
        s_previousHandler = previous;
    qDebug() << "*************** Zettik Version" << QCoreApplication::applicationVersion() << "started on"
             << QDateTime::currentDateTime().toString(Qt::ISODate);

    m_configuration = new Configuration(this, installDir);
    connect(m_configuration, &Configuration::sigOpModeChanged, this, &AppCore::onOpModeChanged);
    connect(m_configuration, &Configuration::sigOcrLangChanged, this, &AppCore::onOcrLangChanged);
    connect(m_configuration, &Configuration::sigCodelineAllFonts, this, &AppCore::onCodelineAllFonts);

    // seam: output — create m_paramEngine and m_keyTransmitter (children of this) here.

    // seam: device — create m_device (no parent) and configure it directly:
    // onSetEmitAllData(false), onUseLinkType(LinkAuto), onUseTls("Debug/UseTls", default true).

    // Missing OCR data is logged by the processor, which then runs without recognition.
    m_processor = new ImageProcessor();
    m_processor->applyCoreSettings(QSettings().value(QStringLiteral("Debug/Rot90"), false).toBool(),
                                   m_configuration->rclAllFonts());

    m_selectedInterface = quint8(m_configuration->transport());

    qRegisterMetaType<ByteImage>("ByteImage");
    // seam: device — connect the device's signals (sigMessage, sigScan, sigImage,
    // sigPreview, sigConnected, sigError, sigInfo, sigTraffic) as listed for the core.
    // seam: processor — connect the processor's sigResult to onResult.
    // seam: output — connect paramEngine's emitKeyEvent to keyTransmitter (queued).
    connect(m_configuration, &Configuration::sigSoftwareSelected, this, &AppCore::onUpdateCurrentSoftware);

    s_instance = this;

    QThread::currentThread()->setObjectName(QStringLiteral("Main Thread"));
    createWorkers();

    applyLinkSettings();
    onUpdateCurrentSoftware();
    onOpModeChanged();
    onOcrLangChanged();

    startTimer(kStatusPollMs, Qt::CoarseTimer);
}

AppCore::~AppCore()
{
    stopWorkers();
    s_instance = nullptr;
}

// Moves the device object and the pipeline onto threads of their own.
void AppCore::createWorkers()
{
    // seam: device — "Device Thread": move m_device to it, start it, invoke startListening() queued.
    auto* processorThread = new QThread(this);
    processorThread->setObjectName(QStringLiteral("Processor Thread"));
    m_processor->moveToThread(processorThread);
    processorThread->start();
}

// Each worker is deleted on its own thread, and its thread joined, before the
// members it might still call back into go away.
void AppCore::stopWorkers()
{
    for (QObject* worker : {deviceObject(), processorObject()}) {
        if (!worker)
            continue;
        QThread* thread = worker->thread();
        worker->deleteLater();
        thread->quit();
        thread->wait();
    }
    m_device = nullptr;
    m_processor = nullptr;
}

QObject* AppCore::deviceObject() const
{
    return nullptr; // seam: device — return m_device once the device object exists.
}

QObject* AppCore::processorObject() const
{
    return m_processor;
}

AppCore* AppCore::instance()
{
    return s_instance;
}

void AppCore::logMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (s_previousHandler)
        s_previousHandler(type, context, text);
    // Reading the settings may itself log; such a nested message is not written.
    static thread_local bool busy = false;
    if (busy)
        return;
    busy = true;
    if (QSettings().value(QStringLiteral("Debug/DoLogging"), false).toBool()) {
        QFile file(QDir::home().absoluteFilePath(QLatin1String(kLogFileName)));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const char* prefix = "INF: ";
            if (type == QtWarningMsg)
                prefix = "WRN: ";
            else if (type == QtCriticalMsg || type == QtFatalMsg)
                prefix = "ERR: ";
            file.write(prefix);
            file.write(text.toUtf8());
            file.write("\n");
            file.close();
        }
    }
    busy = false;
}

QString AppCore::selectedWifiNetwork() const
{
    return displaySsid(m_wifiSsid);
}

bool AppCore::isBluetoothAvailable() const
{
    return false; // seam: links — ask the platform whether a local Bluetooth adapter exists.
}

void AppCore::sendRequest(quint16 type)
{
    if (QObject* device = deviceObject())
        QMetaObject::invokeMethod(device, "onSend", Qt::QueuedConnection, Q_ARG(quint16, type));
}

void AppCore::sendToDevice(quint16 type, const QByteArray& payload)
{
    if (QObject* device = deviceObject())
        QMetaObject::invokeMethod(device, "onSend", Qt::QueuedConnection, Q_ARG(quint16, type),
                                  Q_ARG(QByteArray, payload));
}

void AppCore::onConnected(int linkType)
{
    QString text;
    switch (linkType) {
    case LinkUsb:
        text = tr("Connected by USB");
        break;
    case LinkBluetooth:
        text = tr("Connected by Bluetooth");
        break;
    case LinkTcp:
        text = tr("Connected by WiFi");
        break;
    default:
        text = tr("Disconnected");
        break;
    }
    m_connectionStatus = quint8(linkType);
    emit sigShowMessage(0, tr("Zettik Device"), text);
    emit sigConnStatChanged();
    qDebug() << "UI signal connectionStatusChanged emitted";

    m_firmwareVersion.clear();
    m_batteryStatus = 0;
    m_wifiSsid.clear();
    m_wifiConnected = false;

    if (linkType == LinkNone)
        return;
    for (const quint16 type : {MsgFwVersion, MsgSelectedCommIntf, MsgBtAddress, MsgBtPort, MsgTcpPort, MsgDeviceName,
                               MsgWifiStatus, MsgBatteryCapacity})
        sendRequest(type);
}

void AppCore::onMessage(quint16 msgType, const QVariant& data)
{
    switch (msgType) {
    case MsgQrCodeText:
        // seam: result output — a QR code read by the device itself.
        break;
    case MsgSelectCommIntf: {
        const quint8 status = quint8(data.toUInt());
        if (status != 0) {
            emit sigShowMessage(2, tr("Zettik Device"),
                                tr("Error selecting communication interface, code %1").arg(status));
            break;
        }
        const bool changed = m_selectedInterface != m_configuration->transport();
        m_configuration->setTransport(m_selectedInterface);
        applyLinkSettings();
        // seam: links — a running connection test is dropped here (deleteLater, forget it).
        if (changed && (m_selectedInterface == LinkBluetooth || m_selectedInterface == LinkTcp))
            startConnectionTest();
        else
            emit sigConnTestResult(m_selectedInterface, 0);
        break;
    }
    case MsgSelectedCommIntf: {
        const uint value = data.toUInt();
        if (value > 2)
            break;
        m_selectedInterface = quint8(value + 1);
        if (m_selectedInterface != m_configuration->transport())
            m_configuration->setTransport(m_selectedInterface);
        break;
    }
    case MsgDeviceName:
        m_configuration->setHostName(data.toByteArray());
        break;
    case MsgBtAddress:
        m_configuration->setBtAddr(data.toULongLong());
        break;
    case MsgBtPort:
        m_configuration->setBtPort(quint8(data.toUInt()));
        break;
    case MsgTcpPort:
        m_configuration->setTcpPort(quint16(data.toUInt()));
        break;
    case MsgFwVersion:
        // seam: device — firmwareVersion from ZettikDevice::FwVersion ("%1.%2.%3").
        break;
    case MsgBatteryCapacity: {
        const quint8 level = quint8(data.toUInt());
        if (level == m_batteryStatus)
            break;
        m_batteryStatus = level;
        emit sigBatStatChanged();
        qDebug() << "UI signal batteryStatusChanged emitted";
        break;
    }
    case MsgAccessPoints: {
        m_accessPointsRaw.clear();
        m_accessPointNames.clear();
        for (const QVariant& entry : data.toList()) {
            m_accessPointsRaw.append(entry.toByteArray());
            m_accessPointNames.append(displaySsid(m_accessPointsRaw.last()));
        }
        emit sigAccessPointsChanged();
        qDebug() << "UI signal wifiNetworksChanged emitted";
        break;
    }
    case MsgWifiStatus:
        // seam: device — wifiSsid and wifiConnected from ZettikDevice::WifiStat.
        break;
    case MsgFailureCondition:
        // seam: device — critical "ZettikDevice::FailureCondition" with ZettikDevice::FailureClassCode.
        break;
    default:
        break;
    }
}

void AppCore::selectLinkType(int linkType, bool persist)
{
    if (!persist && (m_connectionStatus == LinkNone || linkType == LinkNone))
        return;
    m_selectedInterface = quint8(linkType);
    if (persist) {
        m_configuration->setTransport(linkType);
        applyLinkSettings();
        return;
    }
    if (linkType >= LinkUsb && linkType <= LinkTcp)
        sendToDevice(MsgSelectCommIntf, QByteArray(1, char(linkType - 1)));
}

void AppCore::startConnectionTest()
{
    // seam: links — create m_testLink (child of this), connect its sigConnected and
    // sigError to onConnectionTestResult, set the stored address for the selected
    // wireless link, useLinkType and setListening(true).
}

void AppCore::onConnectionTestResult()
{
    // seam: links — report the test link's outcome with sigConnTestResult and drop it.
}

void AppCore::applyLinkSettings()
{
    QObject* device = deviceObject();
    if (!device)
        return;
    QByteArray btAddress;
    quint16 btPort = 0;
    QByteArray tcpHost;
    quint16 tcpPort = 0;
    switch (m_configuration->transport()) {
    case LinkUsb:
        break;
    case LinkBluetooth:
        btAddress = formatBtAddress(m_configuration->btAddr(), false);
        btPort = m_configuration->btPort();
        break;
    case LinkTcp:
        tcpHost = m_configuration->hostName();
        tcpPort = m_configuration->tcpPort();
        break;
    default:
        return;
    }
    QMetaObject::invokeMethod(device, "onSetBtAddress", Qt::QueuedConnection, Q_ARG(QByteArray, btAddress),
                              Q_ARG(quint16, btPort));
    QMetaObject::invokeMethod(device, "onSetTcpAddress", Qt::QueuedConnection, Q_ARG(QByteArray, tcpHost),
                              Q_ARG(quint16, tcpPort));
}

void AppCore::setDeviceAddress(const QByteArray& address, quint16 port)
{
    if (m_configuration->transport() == LinkTcp) {
        m_configuration->setHostName(address);
        m_configuration->setTcpPort(port);
        return;
    }
    QByteArray hex = address;
    hex.replace(':', QByteArray());
    bool ok = false;
    const quint64 value = hex.toULongLong(&ok, 16);
    m_configuration->setBtAddr(ok ? value : 0);
    m_configuration->setBtPort(quint8(port));
}

void AppCore::connectToAp(const QString& ssid, const QString& key, const QString& user)
{
    const int index = m_accessPointNames.indexOf(ssid);
    if (index < 0) {
        qWarning() << "AppCore::connectToAp: access point not in list:" << ssid;
        return;
    }
    if (QObject* device = deviceObject())
        QMetaObject::invokeMethod(device, "onConnectToAp", Qt::QueuedConnection,
                                  Q_ARG(QByteArray, m_accessPointsRaw.at(index)), Q_ARG(QByteArray, key.toLatin1()),
                                  Q_ARG(QByteArray, user.toLatin1()));
}

void AppCore::findAccessPoints()
{
    sendRequest(MsgAccessPoints);
}

void AppCore::useTls(bool on)
{
    if (QObject* device = deviceObject())
        QMetaObject::invokeMethod(device, "onUseTls", Qt::QueuedConnection, Q_ARG(bool, on));
}

void AppCore::playFile(const QString& path)
{
    if (QObject* device = deviceObject())
        QMetaObject::invokeMethod(device, "onPlayFile", Qt::QueuedConnection, Q_ARG(QString, path));
    else
        qWarning() << "AppCore::playFile: no device object to replay" << path;
}

void AppCore::timerEvent(QTimerEvent* event)
{
    Q_UNUSED(event);
    if (m_connectionStatus == LinkNone || !QSettings().value(QStringLiteral("Debug/AskBatStat"), true).toBool())
        return;
    sendRequest(MsgBatteryCapacity);
    if (m_selectedInterface == LinkTcp)
        sendRequest(MsgWifiStatus);
}

void AppCore::onOpModeChanged()
{
    if (QObject* processor = processorObject())
        QMetaObject::invokeMethod(processor, "setFinds", Qt::QueuedConnection, Q_ARG(bool, true), Q_ARG(bool, true),
                                  Q_ARG(bool, true), Q_ARG(bool, false));
}

void AppCore::onOcrLangChanged()
{
    if (QObject* processor = processorObject())
        QMetaObject::invokeMethod(processor, "setOcrLang", Qt::QueuedConnection,
                                  Q_ARG(QByteArray, QByteArrayLiteral("eng")));
}

void AppCore::onCodelineAllFonts()
{
    if (QObject* processor = processorObject())
        QMetaObject::invokeMethod(processor, "setRclAllFonts", Qt::QueuedConnection,
                                  Q_ARG(bool, m_configuration->rclAllFonts()));
}

void AppCore::onError(const QString& text)
{
    emit sigShowMessage(2, tr("Zettik Device"), text);
}

void AppCore::onComLog(const QString& text)
{
    if (m_configuration->doLogging() && m_configuration->devComLog())
        qDebug() << "DevCom" << text;
}

void AppCore::onScan(bool prestitched)
{
    Q_UNUSED(prestitched); // seam: result output — the start of a scan and the live preview.
}

void AppCore::onPreview(const ByteImage& image)
{
    m_previewImage = image;
}

void AppCore::onUpdateCurrentSoftware()
{
    // seam: output — load the selected software's script into the interpreter.
}
