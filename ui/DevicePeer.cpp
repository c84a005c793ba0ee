#include "ui/DevicePeer.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "platform/LogExcerpt.h"
#include "ui/PageValue.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QMetaEnum>

namespace {

constexpr int kLastLinkType = 4; // automatic
const char kPngDataPrefix[] = "data:image/png;base64,";

AppCore* core()
{
    return AppCore::instance();
}

QByteArray pngDataUrl(const QImage& image)
{
    QByteArray png;
    if (!image.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    return QByteArray(kPngDataPrefix) + png.toBase64();
}

const char* resultName(int code)
{
    const char* name = QMetaEnum::fromType<DevicePeer::ScanResult>().valueToKey(code);
    return name ? name : "<unknown result code>";
}

} // namespace

DevicePeer::DevicePeer(QObject* parent) : QObject(parent)
{
    if (AppCore* c = core()) {
        connect(c, &AppCore::sigBatStatChanged, this, &DevicePeer::batteryStatusChanged);
        connect(c, &AppCore::sigConnStatChanged, this, &DevicePeer::connectionStatusChanged);
        connect(c, &AppCore::sigAccessPointsChanged, this, &DevicePeer::wifiNetworksChanged);
        connect(c, &AppCore::sigScanResult, this, &DevicePeer::onScanResult);
        connect(c, qOverload<int, int>(&AppCore::sigConnTestResult), this, &DevicePeer::onConnTest);
    }
}

int DevicePeer::connectionStatus() const
{
    qDebug() << "UI connectionStatus read";
    return core() ? int(core()->connectionStatus()) : int(DISCONNECTED);
}

QString DevicePeer::firmwareVersion() const
{
    qDebug() << "UI firmwareVersion read";
    return core() ? QString::fromUtf8(core()->firmwareVersion()) : QString();
}

int DevicePeer::selectedInterface() const
{
    qDebug() << "UI selectedInterface read";
    return core() ? core()->configuration()->transport() : int(DISCONNECTED);
}

// The core asks a connected device to switch; the stored link type follows
// the device's confirmation.
void DevicePeer::setSelectedInterface(const QVariant& linkType)
{
    const std::optional<int> value =
        pageInt(QJsonValue::fromVariant(linkType), DISCONNECTED, kLastLinkType, "selectedInterface");
    if (!value)
        return;
    qDebug() << "UI selectedInterface written";
    if (AppCore* c = core())
        c->selectLinkType(*value, false);
}

QString DevicePeer::fwUpdateAvailable() const
{
    qDebug() << "UI fwUpdateAvailable read";
    return QString();
}

int DevicePeer::failedFwUpdates() const
{
    qDebug() << "UI failedFwUpdates read";
    return 0;
}

int DevicePeer::lastConnectionError() const
{
    qDebug() << "UI lastConnectionError read";
    return NoConnError;
}

int DevicePeer::batteryStatus() const
{
    qDebug() << "UI batteryStatus read";
    return core() ? core()->batteryStatus() : 0;
}

QString DevicePeer::selectedWifiNetwork() const
{
    qDebug() << "UI selectedWifiNetwork read";
    return core() ? core()->selectedWifiNetwork() : QString();
}

QString DevicePeer::ip4Addr() const
{
    qDebug() << "UI ip4Addr read";
    return m_ip4Addr;
}

QString DevicePeer::ip4Mask() const
{
    qDebug() << "UI ip4Mask read";
    return m_ip4Mask;
}

QString DevicePeer::wifiNetworks() const
{
    qDebug() << "UI wifiNetworks read";
    return core() ? core()->accessPoints().join(QLatin1Char('\n')) : QString();
}

void DevicePeer::startFwUpdate()
{
    qDebug() << "UI startFwUpdate called";
}

void DevicePeer::forceFwUpdate(const QJsonValue& file)
{
    if (const std::optional<QString> text = pageText(file, "forceFwUpdate"))
        qDebug().noquote() << "UI forceFwUpdate called" << logExcerpt(*text);
}

void DevicePeer::cancelFwUpdate()
{
    qDebug() << "UI cancelFwUpdate called";
}

void DevicePeer::findWifiNetworks()
{
    // The configuration keeps no state, so a passing one reads the same switch.
    if (Configuration().debugSwitch(Configuration::DebugSwitch::SuppressFindWifi)) {
        qDebug() << "UI findWifiNetworks call suppressed";
        return;
    }
    qDebug() << "UI findWifiNetworks called";
    if (AppCore* c = core())
        c->findAccessPoints();
}

// The password goes to the device only; the log shows its length.
void DevicePeer::selectWifiNetwork(const QJsonValue& ssid, const QJsonValue& password,
                                   const QJsonValue& optionalUserName)
{
    const std::optional<QString> name = pageText(ssid, "selectWifiNetwork");
    const std::optional<QString> secret = pageText(password, "selectWifiNetwork", PageValueLog::Hidden);
    const std::optional<QString> user = pageText(optionalUserName, "selectWifiNetwork");
    if (!name || !secret || !user)
        return;
    qDebug().noquote() << "UI selectWifiNetwork called" << logExcerpt(*name)
                       << logExcerpt(QString(secret->size(), QLatin1Char('*'))) << logExcerpt(*user);
    if (AppCore* c = core())
        c->connectToAp(*name, *secret, *user);
}

// Kept for the page to read back; the device is not told.
void DevicePeer::setIp4AddrMask(const QJsonValue& addr, const QJsonValue& mask)
{
    const std::optional<QString> address = pageText(addr, "setIp4AddrMask");
    const std::optional<QString> netmask = pageText(mask, "setIp4AddrMask");
    if (!address || !netmask)
        return;
    qDebug() << "UI setIp4AddrMask called";
    m_ip4Addr = *address;
    m_ip4Mask = *netmask;
}

void DevicePeer::onScanResult()
{
    const AppCore* c = core();
    if (!c)
        return;
    // The page has always received the code as an unsigned byte: the failed
    // kinds arrive as 254 and 253.
    const qint8 code = c->scanResultType();
    const QString text = c->scanResultText();
    emit scanResult(int(quint8(code)), text, pngDataUrl(m_hasPages() ? c->scanResultImage() : QImage()));
    // Payment data stays out of the log: only its kind and size.
    qDebug().noquote() << "UI signal scanResult emitted:" << resultName(code)
                       << QStringLiteral("Data: %1 characters").arg(text.size());
}

void DevicePeer::onConnTest(int connection, int error)
{
    emit connectionTestResult(connection, error);
    qDebug() << "UI signal connectionTestResult emitted" << connection << error;
}
