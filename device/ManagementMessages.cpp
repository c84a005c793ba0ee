/*
 * Translates between the payloads of the scanner's management messages and values the program can
 * use. For replies, decodeManagementReply picks a decoder by message type; each one checks the
 * size before it reads a byte and returns a value with its log text, or an invalid outcome. For
 * requests, the two build functions lay out the bytes for joining a network and for a static
 * address. Nothing is kept between calls.
 */
#include "device/ManagementMessages.h"

#include "device/DeviceMessages.h"
#include "device/DeviceText.h"
#include "device/ZettikDevice.h"

#include <QHostAddress>
#include <QStringList>
#include <QtEndian>

namespace {
constexpr int kBtAddressBytes = 6;
constexpr quint8 kMaxInterface = 2;
constexpr quint8 kMaxBatteryPercent = 100;
// Four bytes of address followed by four bytes of mask.
constexpr int kStaticIpSize = 8;
constexpr quint8 kWifiConnected = 1;

// Goes through an unsigned type because char may be signed: 0xC8 has to read as 200, not -56. The
// caller must have checked the index.
quint8 byteAt(const QByteArray& b, int i)
{
    return quint8(b.at(i));
}

ManagementReply valid(const QVariant& value, const QString& text, bool isError = false)
{
    ManagementReply r;
    r.outcome = ManagementReply::Valid;
    r.value = value;
    r.text = text;
    r.textIsError = isError;
    return r;
}

ManagementReply invalid()
{
    ManagementReply r;
    r.outcome = ManagementReply::Invalid;
    return r;
}

// The default stands for 2 alone, because decodeOneByte rejects anything above kMaxInterface
// first.
QString interfaceName(quint8 intf)
{
    switch (intf) {
    case 0:
        return QStringLiteral("USB CDC");
    case 1:
        return QStringLiteral("BT RFCOMM");
    default:
        return QStringLiteral("Wifi TCP");
    }
}

// Walks entries of one length byte and that many name bytes. With 03 "abc" 02 "x", the first entry
// moves p to 4; the second would end at 7 in a payload of 6 bytes, so the walk stops with cutError
// set and "abc" kept.
ManagementReply decodeAccessPoints(const QByteArray& payload)
{
    QByteArrayList raw;
    QStringList texts;
    ManagementReply r;
    int p = 0;
    while (p < payload.size()) {
        const int n = byteAt(payload, p);
        if (p + 1 + n > payload.size()) {
            r.cutError = QStringLiteral("invalid SSID string length");
            break;
        }
        const QByteArray ssid = payload.mid(p + 1, n);
        // A name reported more than once is listed once, at its first place, and the number in the
        // text counts distinct names.
        if (!raw.contains(ssid)) {
            raw.append(ssid);
            texts.append(displaySsid(ssid));
        }
        p += 1 + n;
    }
    // Stays valid even after a cut, so the names read so far still reach the caller beside the
    // error. An empty payload is a valid list of none.
    r.outcome = ManagementReply::Valid;
    r.value = QVariant::fromValue(raw);
    r.text = QStringLiteral("%1 access points found:\n%2").arg(raw.size()).arg(texts.join(QLatin1Char('\n')));
    return r;
}

ManagementReply decodeWifiStatus(const QByteArray& payload)
{
    // Needs the length byte, the name and one status byte: a name of 3 takes at least 5 bytes. The
    // first test must come first, as it keeps the second from reading an empty payload. Extra
    // bytes at the end are ignored.
    if (payload.size() < 2 || payload.size() < byteAt(payload, 0) + 2) {
        return invalid();
    }
    const int n = byteAt(payload, 0);
    ZettikDevice::WifiStat stat;
    stat.ssid = payload.mid(1, n);
    stat.connected = byteAt(payload, n + 1) == kWifiConnected;
    return valid(QVariant::fromValue(stat),
                 QStringLiteral("Wifi %1, SSID: %2")
                     .arg(stat.connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"),
                          displaySsid(stat.ssid)));
}

ManagementReply decodeStaticIp(const QByteArray& payload)
{
    ZettikDevice::Ip4Addr ip;
    // An empty payload is a proper answer here, not a malformed one; the value is then a default
    // Ip4Addr.
    if (payload.isEmpty()) {
        return valid(QVariant::fromValue(ip), QStringLiteral("Device has no static IP address"));
    }
    if (payload.size() != kStaticIpSize) {
        return invalid();
    }
    ip.addr = qFromBigEndian<quint32>(payload.constData());
    ip.mask = qFromBigEndian<quint32>(payload.constData() + 4);
    return valid(QVariant::fromValue(ip), QStringLiteral("Device static IP address: %1 / %2")
                                              .arg(QHostAddress(ip.addr).toString(), QHostAddress(ip.mask).toString()));
}

// The caller passes only the four types with a one-byte payload. A new type added there needs its
// own case here, or it would be decoded as a battery level.
ManagementReply decodeOneByte(quint16 type, quint8 v)
{
    switch (type) {
    case MsgSelectCommIntf:
        if (v == 0) {
            return valid(QVariant::fromValue(v), QStringLiteral("Comm. intf. successfully selected"));
        }
        // The reply is well formed, so the outcome is valid; the refusal shows only in the value
        // and in the text marked as an error.
        return valid(QVariant::fromValue(v), QStringLiteral("Selection comm. intf. failure %1").arg(v), true);
    case MsgSelectedCommIntf:
        if (v > kMaxInterface) {
            return invalid();
        }
        return valid(QVariant::fromValue(v), QStringLiteral("Selected %1").arg(interfaceName(v)));
    case MsgBtPort:
        return valid(QVariant::fromValue(v), QStringLiteral("Bluetooth port %1").arg(v));
    default: // MsgBatteryCapacity
        if (v > kMaxBatteryPercent) {
            return invalid();
        }
        return valid(QVariant::fromValue(v), QStringLiteral("Battery capacity %1").arg(v));
    }
}
} // namespace

ManagementReply decodeManagementReply(quint16 type, const QByteArray& payload)
{
    const int size = payload.size();
    const char* d = payload.constData();
    switch (type) {
    case MsgSelectCommIntf:
    case MsgSelectedCommIntf:
    case MsgBtPort:
    case MsgBatteryCapacity:
        return size == 1 ? decodeOneByte(type, byteAt(payload, 0)) : invalid();
    case MsgStaticIp:
        return decodeStaticIp(payload);
    case MsgDeviceName:
        // The closing zero is required because the text below is read as a C string from d. The
        // size test guards the index. The value keeps the whole payload, zero included.
        if (size < 1 || payload.at(size - 1) != '\0') {
            return invalid();
        }
        return valid(QVariant::fromValue(payload), QStringLiteral("Device name: %1").arg(QString::fromUtf8(d)));
    case MsgBtAddress: {
        if (size != kBtAddressBytes) {
            return invalid();
        }
        quint64 address = 0;
        for (int i = 0; i < kBtAddressBytes; ++i) {
            // Moves the earlier bytes up, so the first byte received ends as the most significant,
            // the order formatBtAddress prints.
            address = (address << 8) | byteAt(payload, i);
        }
        return valid(QVariant::fromValue(address),
                     QStringLiteral("Bluetooth address %1").arg(QString::fromLatin1(formatBtAddress(address, false))));
    }
    case MsgTcpPort: {
        if (size != 2) {
            return invalid();
        }
        const quint16 port = qFromBigEndian<quint16>(d);
        return valid(QVariant::fromValue(port), QStringLiteral("TCP port %1").arg(port));
    }
    case MsgFwVersion: {
        if (size != 4) {
            return invalid();
        }
        ZettikDevice::FwVersion fw;
        fw.major = byteAt(payload, 0);
        fw.minor = byteAt(payload, 1);
        fw.build = qFromBigEndian<quint16>(d + 2);
        return valid(QVariant::fromValue(fw),
                     QStringLiteral("Device firmware version %1.%2.%3").arg(fw.major).arg(fw.minor).arg(fw.build));
    }
    case MsgAccessPoints:
        return decodeAccessPoints(payload);
    case MsgWifiStatus:
        return decodeWifiStatus(payload);
    case MsgFailureCondition: {
        if (size != 2) {
            return invalid();
        }
        ZettikDevice::FailureClassCode fc;
        fc.failureClass = byteAt(payload, 0);
        fc.code = byteAt(payload, 1);
        // Both numbers are padded to two hex digits, so code 5 shows as 0x05.
        return valid(QVariant::fromValue(fc), QStringLiteral("Failure condition in device 0x%1/0x%2")
                                                  .arg(fc.failureClass, 2, 16, QLatin1Char('0'))
                                                  .arg(fc.code, 2, 16, QLatin1Char('0')));
    }
    case MsgGenericError: {
        if (size != 2) {
            return invalid();
        }
        const quint16 rejected = qFromBigEndian<quint16>(d);
        return valid(QVariant::fromValue(rejected), QStringLiteral("Generic error reply to request type 0x%1")
                                                        .arg(QString::fromLatin1(payload.toHex().toUpper())));
    }
    default:
        // The default outcome, NotManagement, tells the caller that the type is not handled here,
        // as opposed to a malformed reply.
        return ManagementReply();
    }
}

// The payload carries the user before the key, the reverse of the parameter order. Both end with a
// zero byte, so neither may contain one. An empty user still writes its zero, which keeps the key
// in second place.
QByteArray buildConnectToApPayload(const QByteArray& ssid, const QByteArray& key, const QByteArray& user)
{
    // The length goes into a single byte, which cannot hold more than 255.
    const QByteArray name = ssid.left(kMaxSsidSize);
    QByteArray payload;
    // The 3 extra bytes are the length and the two closing zeros.
    payload.reserve(name.size() + user.size() + key.size() + 3);
    payload.append(char(name.size()));
    payload.append(name);
    payload.append(user);
    payload.append('\0');
    payload.append(key);
    payload.append('\0');
    return payload;
}

// Both texts are parsed before the payload is touched, so a failure leaves it as it was.
bool buildStaticIpPayload(const QString& ip, const QString& mask, QByteArray& payload, QString& error)
{
    QHostAddress address;
    if (!address.setAddress(ip)) {
        error = QStringLiteral("Invalid IP address %1").arg(ip);
        return false;
    }
    QHostAddress netmask;
    if (!netmask.setAddress(mask)) {
        error = QStringLiteral("Invalid IP mask %1").arg(mask);
        return false;
    }
    payload.resize(kStaticIpSize);
    qToBigEndian(address.toIPv4Address(), payload.data());
    qToBigEndian(netmask.toIPv4Address(), payload.data() + 4);
    return true;
}
