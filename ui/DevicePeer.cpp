#include "ui/DevicePeer.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "device/DeviceText.h"
#include "platform/LogExcerpt.h"
#include "ui/ConnectionProblem.h"
#include "ui/PageValue.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QMetaEnum>

#include <algorithm>

namespace {

constexpr int kLastLinkType = int(LinkType::Auto);
// A host name has at most 253 characters.
constexpr int kMaxHostChars = 253;
constexpr int kBtAddressDigits = 12;
const char kPngDataPrefix[] = "data:image/png;base64,";

// Looked up at each use rather than stored, so that the peer keeps no pointer that could outlive
// the core. Callers must expect null.
AppCore* core()
{
    return AppCore::instance();
}

// Packs an image as a data URL, which a page can use directly as an image source. A null image
// gives the bare prefix with no data after it, so the result is never an empty array.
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

// Plain character tests: the first regular expression would leave the
// expression compiler resident after the page has gone.
bool isAsciiHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isAsciiAlnum(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Takes the signed code, as the enum defines it. valueToKey returns null for a number outside the
// enum, which must not reach the log stream as a string.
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
        // What the device tells after a connection (addresses, link, WiFi
        // network) is what the pages show of it.
        connect(c, &AppCore::sigDeviceInfoChanged, this, &DevicePeer::otherChanges);
        connect(c, &AppCore::sigScanResult, this, &DevicePeer::onScanResult);
        connect(c, qOverload<int, int>(&AppCore::sigConnTestResult), this, &DevicePeer::onConnTest);
        connect(c, &AppCore::sigLinkSwitchRefused, this, &DevicePeer::onSwitchRefused);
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
    return core() ? int(core()->configuration()->transport()) : int(DISCONNECTED);
}

// The core asks a connected device to switch; the stored link type follows
// the device's confirmation. Without a scanner the choice is stored at once:
// the application looks for the scanner on that link.
void DevicePeer::setSelectedInterface(const QVariant& linkType)
{
    const std::optional<int> value =
        pageInt(QJsonValue::fromVariant(linkType), DISCONNECTED, kLastLinkType, "selectedInterface");
    if (!value)
        return;
    qDebug() << "UI selectedInterface written";
    AppCore* c = core();
    if (!c || *value == DISCONNECTED)
        return;
    if (c->connectionStatus() == LinkType::None) {
        c->selectLinkType(LinkType(*value), true);
        emit otherChanges();
        return;
    }
    c->selectLinkType(LinkType(*value), false);
}

// The link in use takes up a changed address at once; the pages read it back.
void DevicePeer::storeLinkSetting(const std::function<void(Configuration&)>& store)
{
    if (AppCore* c = core()) {
        store(*c->configuration());
        c->applyLinkSettings();
    }
    emit otherChanges();
}

QString DevicePeer::hostName() const
{
    qDebug() << "UI hostName read";
    return core() ? QString::fromLatin1(core()->configuration()->hostName()) : QString();
}

void DevicePeer::setHostName(const QVariant& name)
{
    const std::optional<QString> text = pageText(QJsonValue::fromVariant(name), "hostName");
    if (!text)
        return;
    const QString host = text->trimmed();
    // A name or address, nothing that the link's resolver would misread.
    const bool hostCharacters = std::all_of(host.begin(), host.end(), [](QChar c) {
        return isAsciiAlnum(c) || c == QLatin1Char('.') || c == QLatin1Char(':') || c == QLatin1Char('_') ||
               c == QLatin1Char('-');
    });
    if (host.size() > kMaxHostChars || !hostCharacters) {
        qWarning().noquote() << "UI hostName: not a host name:" << logExcerpt(host);
        return;
    }
    qDebug().noquote() << "UI hostName written" << logExcerpt(host);
    storeLinkSetting([&](Configuration& configuration) { configuration.setHostName(host.toLatin1()); });
}

int DevicePeer::tcpPort() const
{
    qDebug() << "UI tcpPort read";
    return core() ? core()->configuration()->tcpPort() : 0;
}

void DevicePeer::setTcpPort(const QVariant& port)
{
    const std::optional<int> value = pageInt(QJsonValue::fromVariant(port), 1, 65535, "tcpPort");
    if (!value)
        return;
    qDebug() << "UI tcpPort written" << *value;
    storeLinkSetting([&](Configuration& configuration) { configuration.setTcpPort(quint16(*value)); });
}

QString DevicePeer::btAddress() const
{
    qDebug() << "UI btAddress read";
    return core() ? QString::fromLatin1(formatBtAddress(core()->configuration()->btAddr(), true)) : QString();
}

// Twelve hex digits, with or without the colons; empty forgets the address.
void DevicePeer::setBtAddress(const QVariant& address)
{
    const std::optional<QString> text = pageText(QJsonValue::fromVariant(address), "btAddress");
    if (!text)
        return;
    QString digits = text->trimmed();
    digits.remove(QLatin1Char(':'));
    const bool hexDigits =
        digits.size() == kBtAddressDigits && std::all_of(digits.begin(), digits.end(), isAsciiHexDigit);
    if (!digits.isEmpty() && !hexDigits) {
        qWarning().noquote() << "UI btAddress: not a Bluetooth address:" << logExcerpt(*text);
        return;
    }
    qDebug().noquote() << "UI btAddress written" << logExcerpt(digits);
    storeLinkSetting([&](Configuration& configuration) { configuration.setBtAddr(digits.toULongLong(nullptr, 16)); });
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
    // One network per line. An empty string means either no known networks or no core.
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

// Starts a search and returns without a result. The page learns of new networks when the core
// emits sigAccessPointsChanged, which arrives as wifiNetworksChanged, and then reads wifiNetworks.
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
    const AppCore* c = core();
    m_testProblem = error == NoConnError || !c
                        ? 0
                        : int(classifyConnectionProblem(connectedLinkOf(connection), c->connectionTestError(),
                                                        c->isBluetoothAvailable()));
    emit connectionTestResult(connection, error);
    qDebug() << "UI signal connectionTestResult emitted" << connection << error;
}

// A refused switch is, for the page, a failed test of the chosen link that
// found no answer; one the scanner never answers ends by the core's deadline
// as a test result.
void DevicePeer::onSwitchRefused(int connection, int status)
{
    m_testProblem = int(ConnectionProblem::NoAnswer);
    emit connectionTestResult(connection, ConnError);
    qWarning() << "UI interface switch refused with code" << status << ": connectionTestResult emitted" << connection
               << int(ConnError);
}
