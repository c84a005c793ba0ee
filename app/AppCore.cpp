#include "app/AppCore.h"

#include "app/Configuration.h"
#include "app/ConnectionTest.h"
#include "app/LinkTypeNames.h"
#include "app/LogFile.h"
#include "app/ScanPipeline.h"
#include "app/UserMessage.h"
#include "device/DeviceMessages.h"
#include "device/DeviceText.h"
#include "device/ZettikDevice.h"
#include "imaging/ImageProcessor.h"
#include "output/KeyTransmitter.h"
#include "output/ParamEngine.h"
#include "output/ResultOutput.h"
#include "platform/BluetoothRadio.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

namespace {

constexpr int kStatusPollMs = 10000;
// The OCR engines read their data this long after the core is built: by then
// the event loop has shown the tray icon, and the scanner, which takes longer
// to connect, cannot have sent a scan yet. Their start would otherwise compete
// with the icon's for the processor.
constexpr int kEngineStartDelayMs = 300;

AppCore* s_instance = nullptr;

// The title of every message about the scanner.
QString deviceTitle()
{
    return AppCore::tr("Zettik Device");
}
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

    m_paramEngine = new ParamEngine(this);
    m_keyTransmitter = new KeyTransmitter(this);

    // Still on this thread: the workers are set up directly until they move.
    // The OCR data lives with the rest of the installation data.
    m_pipeline = std::make_unique<ScanPipeline>(m_configuration->installDir().toUtf8());
    m_device = m_pipeline->device();
    m_processor = m_pipeline->processor();
    m_device->onSetEmitAllData(false);
    m_device->onUseLinkType(LinkType::Auto);
    m_device->onUseTls(m_configuration->debugSwitch(Configuration::DebugSwitch::UseTls));
    m_device->onSetTlsKeyFile(m_configuration->tlsKeyFile());
    // Packages carry no key: the first start says where the scanners' key goes.
    const QString keyProblem = m_configuration->tlsKeyProblem();
    if (m_configuration->debugSwitch(Configuration::DebugSwitch::UseTls) && !keyProblem.isEmpty())
        qWarning().noquote() << keyProblem;
    // A key entered in the settings serves from the next connection on; a
    // connection test reads the file when it starts.
    connect(m_configuration, &Configuration::sigTlsKeyStored, this, [this] {
        const QString path = m_configuration->tlsKeyFile();
        qDebug() << "TLS key stored in" << path;
        m_pipeline->onDevice([path](ZettikDevice* device) { device->onSetTlsKeyFile(path); });
    });
    m_processor->applyCoreSettings(m_configuration->debugSwitch(Configuration::DebugSwitch::Rot90),
                                   m_configuration->rclAllFonts());

    m_selectedInterface = m_configuration->transport();
    m_connTest = new ConnectionTest(this);
    connect(m_connTest, &ConnectionTest::sigEnded, this, &AppCore::onConnectionTestEnded);

    connect(m_device, &ZettikDevice::sigMessage, this, &AppCore::onMessage, Qt::QueuedConnection);
    connect(m_device, &ZettikDevice::sigPreview, this, &AppCore::onPreview);
    connect(m_device, &ZettikDevice::sigScan, this, &AppCore::onScan, Qt::QueuedConnection);
    connect(m_device, &ZettikDevice::sigConnected, this, &AppCore::onConnected, Qt::QueuedConnection);
    connect(m_device, &ZettikDevice::sigError, this, &AppCore::onError, Qt::QueuedConnection);
    connect(m_device, &ZettikDevice::sigInfo, this, &AppCore::onComLog, Qt::QueuedConnection);
    connect(m_device, &ZettikDevice::sigTraffic, this, &AppCore::onComLog, Qt::QueuedConnection);
    connect(m_processor, &ImageProcessor::sigResult, this, &AppCore::onResult);
    // Queued: a whole run is queued before the first key is typed.
    connect(m_paramEngine, &ParamEngine::emitKeyEvent, m_keyTransmitter, &KeyTransmitter::transmitKeyEvent,
            Qt::QueuedConnection);
    connect(m_configuration, &Configuration::sigSoftwareSelected, this, &AppCore::onUpdateCurrentSoftware);

    s_instance = this;

    QThread::currentThread()->setObjectName(QStringLiteral("Main Thread"));
    m_pipeline->start(true, ScanPipeline::Engines::OnStartEngines);

    applyLinkSettings();
    onUpdateCurrentSoftware();
    onOpModeChanged();
    onOcrLangChanged();
    // Queued behind the settings above, so that the engines read their data
    // once, with them.
    QTimer::singleShot(kEngineStartDelayMs, this, [this] { m_pipeline->startEngines(); });

    startTimer(kStatusPollMs, Qt::CoarseTimer);
}

// The objects created with this core as parent, the configuration among them, are deleted
// afterwards by the QObject destructor, so they outlive the workers.
AppCore::~AppCore()
{
    // The workers go, on their own threads, before the members they call back into.
    m_pipeline.reset();
    m_device = nullptr;
    m_processor = nullptr;
    s_instance = nullptr;
}

// Null until the constructor is nearly done and again once the destructor has run.
AppCore* AppCore::instance()
{
    return s_instance;
}

void AppCore::logMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (s_previousHandler)
        s_previousHandler(type, context, text);
    LogFile::append(type, text);
}

QString AppCore::selectedWifiNetwork() const
{
    return displaySsid(m_wifiSsid);
}

bool AppCore::isBluetoothAvailable() const
{
    // The leading :: picks the free function. Without it the name would mean this method, which
    // would then call itself.
    return ::isBluetoothAvailable();
}

// Sends a message without payload. Nothing is returned here; an answer arrives later in
// onMessage().
void AppCore::sendRequest(quint16 type)
{
    m_pipeline->onDevice([type](ZettikDevice* device) { device->onSend(type); });
}

void AppCore::sendToDevice(quint16 type, const QByteArray& payload)
{
    m_pipeline->onDevice([type, payload](ZettikDevice* device) { device->onSend(type, payload); });
}

void AppCore::onConnected(int linkType)
{
    m_connectionStatus = LinkType(quint8(linkType));
    const QString name = linkName(m_connectionStatus);
    const QString text = name.isEmpty() ? tr("Disconnected") : tr("Connected by %1").arg(name);
    showUserMessage(UserMessage::Information, deviceTitle(), text);
    emit sigConnStatChanged();
    qDebug() << "UI signal connectionStatusChanged emitted";

    m_firmwareVersion.clear();
    m_batteryStatus = 0;
    m_wifiSsid.clear();
    m_wifiConnected = false;

    if (m_connectionStatus == LinkType::None)
        return;
    for (const quint16 type : {MsgFwVersion, MsgSelectedCommIntf, MsgBtAddress, MsgBtPort, MsgTcpPort, MsgDeviceName,
                               MsgWifiStatus, MsgBatteryCapacity})
        sendRequest(type);
}

void AppCore::onMessage(quint16 msgType, const QVariant& data)
{
    switch (msgType) {
    case MsgQrCodeText:
        // The device has read a QR code itself: it is the result of this scan.
        m_resultType = ResultOutput::QrCodeSucc;
        m_resultText = QString::fromUtf8(data.toByteArray());
        m_resultImage = m_previewImage.toQImage(false, false);
        checkForResult(true);
        break;
    case MsgSelectCommIntf: {
        const quint8 status = quint8(data.toUInt());
        if (m_switchTimer != 0) {
            killTimer(m_switchTimer);
            m_switchTimer = 0;
        }
        if (status != 0) {
            showUserMessage(UserMessage::Error, deviceTitle(),
                            tr("Error selecting communication interface, code %1").arg(status));
            emit sigLinkSwitchRefused(int(m_selectedInterface), status);
            break;
        }
        const bool changed = m_selectedInterface != m_configuration->transport();
        m_configuration->setTransport(m_selectedInterface);
        applyLinkSettings();
        m_connTest->stop();
        if (changed && (m_selectedInterface == LinkType::Bluetooth || m_selectedInterface == LinkType::Tcp))
            startConnectionTest(m_selectedInterface);
        else
            emit sigConnTestResult(int(m_selectedInterface), 0);
        break;
    }
    case MsgSelectedCommIntf: {
        const uint value = data.toUInt();
        if (value > 2)
            break;
        // The scanner counts its links from 0.
        m_selectedInterface = connectedLinkOf(int(value) + 1);
        if (m_selectedInterface != m_configuration->transport())
            m_configuration->setTransport(m_selectedInterface);
        // Only now: asked earlier, the scanner's report of its old link
        // would overwrite the choice that waited for it.
        if (m_pendingLinkType != LinkType::None)
            selectLinkType(m_pendingLinkType, false);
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
    case MsgFwVersion: {
        const auto fw = data.value<ZettikDevice::FwVersion>();
        m_firmwareVersion = QStringLiteral("%1.%2.%3").arg(fw.major).arg(fw.minor).arg(fw.build).toUtf8();
        break;
    }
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
        // A QVariant holding a QByteArrayList does not convert with toList().
        for (const QByteArray& entry : data.value<QByteArrayList>()) {
            m_accessPointsRaw.append(entry);
            m_accessPointNames.append(displaySsid(entry));
        }
        emit sigAccessPointsChanged();
        qDebug() << "UI signal wifiNetworksChanged emitted";
        break;
    }
    case MsgWifiStatus: {
        const auto stat = data.value<ZettikDevice::WifiStat>();
        // Polled every ten seconds: only a change is news.
        if (stat.ssid == m_wifiSsid && stat.connected == m_wifiConnected)
            return;
        m_wifiSsid = stat.ssid;
        m_wifiConnected = stat.connected;
        break;
    }
    case MsgFailureCondition: {
        const auto failure = data.value<ZettikDevice::FailureClassCode>();
        qCritical() << "ZettikDevice::FailureCondition" << failure.failureClass << failure.code;
        break;
    }
    default:
        break;
    }
    switch (msgType) {
    case MsgSelectedCommIntf:
    case MsgDeviceName:
    case MsgBtAddress:
    case MsgBtPort:
    case MsgTcpPort:
    case MsgFwVersion:
    case MsgWifiStatus:
        emit sigDeviceInfoChanged();
        break;
    default:
        break;
    }
}

void AppCore::selectLinkType(LinkType linkType, bool persist)
{
    const bool scannerLink = connectedLinkOf(int(linkType)) != LinkType::None;
    if (!persist && m_connectionStatus == LinkType::None && scannerLink) {
        m_pendingLinkType = linkType;
        qDebug() << "Link type" << int(linkType) << "kept until the scanner connects";
        return;
    }
    if (!persist && linkType == LinkType::None)
        return;
    m_pendingLinkType = LinkType::None;
    m_selectedInterface = linkType;
    if (persist) {
        m_configuration->setTransport(linkType);
        applyLinkSettings();
        return;
    }
    if (!scannerLink)
        return;
    // The scanner counts its links from 0.
    sendToDevice(MsgSelectCommIntf, QByteArray(1, char(int(linkType) - 1)));
    // A scanner that never answers the switch must not leave the user waiting.
    if (m_switchTimer != 0)
        killTimer(m_switchTimer);
    m_switchTimer = startTimer(m_connTest->timeout());
}

void AppCore::testConnection(LinkType linkType)
{
    if (linkType != LinkType::Bluetooth && linkType != LinkType::Tcp)
        return;
    startConnectionTest(linkType);
}

void AppCore::startConnectionTest(LinkType linkType)
{
    m_connTest->start(linkType, *m_configuration);
    emit sigConnTestStarted(int(linkType));
}

LinkType AppCore::connectionTestLinkType() const
{
    return m_connTest->linkType();
}

void AppCore::setConnectionTestTimeout(int ms)
{
    m_connTest->setTimeout(ms);
}

void AppCore::onConnectionTestEnded(LinkType linkType, const QString& error)
{
    // Kept before the signal: the user interface shows why.
    m_connTestError = error;
    if (error.isEmpty()) {
        qDebug() << "Connection test successful";
        emit sigConnTestResult(int(linkType), 0);
    } else {
        emit sigConnTestResult(int(linkType), -1);
        qCritical() << "Connection test failure:" << m_connTestError;
    }
}

void AppCore::applyLinkSettings()
{
    QByteArray btAddress;
    quint16 btPort = 0;
    QByteArray tcpHost;
    quint16 tcpPort = 0;
    switch (m_configuration->transport()) {
    case LinkType::Usb:
        break;
    case LinkType::Bluetooth:
        btAddress = formatBtAddress(m_configuration->btAddr(), false);
        btPort = m_configuration->btPort();
        break;
    case LinkType::Tcp:
        tcpHost = m_configuration->hostName();
        tcpPort = m_configuration->tcpPort();
        break;
    default:
        return;
    }
    m_pipeline->onDevice([btAddress, btPort, tcpHost, tcpPort](ZettikDevice* device) {
        device->onSetBtAddress(btAddress, btPort);
        device->onSetTcpAddress(tcpHost, tcpPort);
    });
}

void AppCore::setDeviceAddress(const QByteArray& address, quint16 port)
{
    if (m_configuration->transport() == LinkType::Tcp) {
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
    // The caller passes the name as shown, which displaySsid() made from the raw bytes. The device
    // gets the raw bytes from the same index. If two networks show the same name, the first one is
    // taken.
    const int index = m_accessPointNames.indexOf(ssid);
    if (index < 0) {
        qWarning() << "AppCore::connectToAp: access point not in list:" << ssid;
        return;
    }
    m_pipeline->onDevice(
        [ssidRaw = m_accessPointsRaw.at(index), keyBytes = key.toLatin1(),
         userBytes = user.toLatin1()](ZettikDevice* device) { device->onConnectToAp(ssidRaw, keyBytes, userBytes); });
}

// The answer fills the two lists in onMessage() and is announced by sigAccessPointsChanged().
void AppCore::findAccessPoints()
{
    sendRequest(MsgAccessPoints);
}

// Switches the device object only; the UseTls setting is not written.
void AppCore::useTls(bool on)
{
    m_pipeline->onDevice([on](ZettikDevice* device) { device->onUseTls(on); });
}

void AppCore::playFile(const QString& path)
{
    m_pipeline->onDevice([path](ZettikDevice* device) { device->onPlayFile(path); });
}

void AppCore::playRecording(const QString& path)
{
    m_pipeline->onDevice([path](ZettikDevice* device) { device->onPlayZkscan(path); });
}

void AppCore::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_switchTimer) {
        killTimer(m_switchTimer);
        m_switchTimer = 0;
        m_connTestError = QStringLiteral("no answer to the switch within %1 ms").arg(m_connTest->timeout());
        qCritical() << "Connection test failure:" << m_connTestError;
        emit sigConnTestResult(int(m_selectedInterface), -1);
        return;
    }
    if (m_connectionStatus == LinkType::None || !m_configuration->debugSwitch(Configuration::DebugSwitch::AskBatStat))
        return;
    sendRequest(MsgBatteryCapacity);
    if (m_selectedInterface == LinkType::Tcp)
        sendRequest(MsgWifiStatus);
}

void AppCore::onOpModeChanged()
{
    m_pipeline->onProcessor([](ImageProcessor* processor) { processor->setFinds(true, true, true, false); });
}

void AppCore::onOcrLangChanged()
{
    m_pipeline->onProcessor([](ImageProcessor* processor) { processor->setOcrLang(QByteArrayLiteral("eng")); });
}

void AppCore::onCodelineAllFonts()
{
    // The setting is read here, on the main thread, and only the resulting value travels to the
    // processor.
    m_pipeline->onProcessor(
        [all = m_configuration->rclAllFonts()](ImageProcessor* processor) { processor->setRclAllFonts(all); });
}

void AppCore::onError(const QString& text)
{
    showUserMessage(UserMessage::Error, deviceTitle(), text);
}

void AppCore::onComLog(const QString& text)
{
    // Both switches are read for each message, so a change in the settings counts from the next
    // message on.
    if (m_configuration->doLogging() && m_configuration->devComLog())
        qDebug() << "DevCom" << text;
}

// Called with true when the device starts a scan and with false when it ends one. A start resets
// the result members and arms checkForResult(); an end only closes a preview that is still open.
void AppCore::onScan(bool start)
{
    if (!start) {
        // The preview may have opened after the device ended the scan (the
        // main thread was busy typing): then only this tells it to close.
        if (m_previewOpen)
            emit sigClosePreview();
        return;
    }
    if (m_previewOpen) {
        qWarning() << "Received yet another Scan Button Down during running scan!";
        // The press is not lost: the old preview closes, which lets a result
        // that waited for it go out, and this scan starts.
        emit sigClosePreview();
        // If the receiver of sigClosePreview() has already called onPreviewClosed(), this second
        // call does nothing. Either way the old result is dealt with before the members below are
        // reset.
        onPreviewClosed();
    }
    // Counts as failed until a result arrives.
    m_resultType = ResultOutput::ScanOperationError;
    m_resultImage = QImage();
    // Cleared so that a QR code message cannot pick up a frame from the scan before.
    m_previewImage = ByteImage();
    m_resultText.clear();
    // Opens the way for exactly one output; checkForResult() accepts no new result in the
    // Delivered state.
    m_resultState = Waiting;
    if (!m_configuration->showPreview() || !m_previewRunner)
        return;
    // The preview is not run in an event loop of its own: events that were
    // queued before it opened (the scan's end among them) would wait for that
    // loop to end. m_previewOpen holds the result back until it closes.
    m_previewOpen = true;
    // m_previewOpen is already set here, so a runner that closes the preview before it returns is
    // still noticed by onPreviewClosed().
    m_previewRunner(m_device);
}

void AppCore::showUserMessage(UserMessage kind, const QString& title, const QString& text)
{
    emit sigShowMessage(int(kind), title, text);
}

// May be called more than once for the same preview; only the first call has an effect.
void AppCore::onPreviewClosed()
{
    if (!m_previewOpen)
        return;
    m_previewOpen = false;
    checkForResult(false);
}

void AppCore::onResult(const ByteImage& image, const ScanResults& results)
{
    // The same choice as the command-line reader's.
    const ScanItem* chosen = chooseResultItem(results);
    if (!chosen) {
        // A scan that gave nothing is still a scan: the device hears that it failed.
        if (image.isEmpty())
            qWarning() << "Scan failed: no image (nothing stitched)";
        else if (results.isEmpty())
            qWarning() << "Scan failed: nothing found in the image";
        else
            qWarning() << "Scan failed: no code line, QR code, IBAN or text among" << results.size() << "regions";
    }
    m_resultType = resultCode(chosen);
    // Without a chosen item the text is empty, but the result still takes the normal way out.
    m_resultText = chosen ? QString::fromUtf8(chosen->text) : QString();
    m_resultImage = image.toQImage(false, false);
    checkForResult(true);
}

// The result of a scan is output once, and not while that scan's preview is open.
void AppCore::checkForResult(bool available)
{
    qDebug() << "checkForResult" << available << m_previewOpen << int(m_resultState);
    // "available" is true when a result has arrived and false when the preview has closed. With
    // the preview open, a result moves Waiting to Pending and the closing moves Pending to
    // Delivered. Without a preview, it goes from Waiting to Delivered in one step. Closing the
    // preview before a result exists changes nothing, and the later result goes out directly.
    if (m_resultState == Waiting && available) {
        if (m_previewOpen) {
            m_resultState = Pending;
        } else {
            // Set before outputResult(), whose signal can lead back into this object; a nested
            // call then finds the result already delivered.
            m_resultState = Delivered;
            outputResult();
        }
    } else if (m_resultState == Pending && !m_previewOpen && !available) {
        m_resultState = Delivered;
        outputResult();
    }
}

// Tells the user interface, then the device, then types. A locked output or TxOff stops only the
// typing.
void AppCore::outputResult()
{
    emit sigScanResult();
    // The device hears whether the scan succeeded before anything is typed.
    if (!m_configuration->debugSwitch(Configuration::DebugSwitch::SupressScanResult))
        sendToDevice(MsgScanFeedback, QByteArray(1, m_resultType > 0 ? '\x00' : '\x01'));
    // The feedback above is one byte, 0 for a result type above 0 and 1 for the rest.
    if (m_outputLocked || m_configuration->debugSwitch(Configuration::DebugSwitch::TxOff))
        return;
    // The key events this produces reach m_keyTransmitter through the queued connection made in
    // the constructor.
    ResultOutput::run(*m_paramEngine, m_resultType, m_resultText);
}

void AppCore::typeFileResult(qint8 resultType, const QString& text)
{
    qDebug().noquote() << QStringLiteral("Typing a %1 from a file: %2 characters")
                              .arg(QString::fromLatin1(resultCodeName(resultType)))
                              .arg(text.size());
    if (m_outputLocked || m_configuration->debugSwitch(Configuration::DebugSwitch::TxOff))
        return;
    ResultOutput::run(*m_paramEngine, resultType, text);
}

void AppCore::onPreview(const ByteImage& image)
{
    // Only the latest frame is kept; it is used when the device reports a QR code.
    m_previewImage = image;
}

void AppCore::onUpdateCurrentSoftware()
{
    const QByteArray name = m_configuration->selectedSoftware().toLatin1();
    if (name.isEmpty()) {
        // With no software selected, nothing is loaded and the parameter engine keeps what it had.
        qWarning() << "Keine Kreditorsoftware ausgewählt";
        return;
    }
    qDebug() << "Kreditorsoftware:" << QString::fromLatin1(name);
    ResultOutput::loadSoftware(*m_paramEngine, name, m_configuration->cciFilePath().toUtf8());
}
