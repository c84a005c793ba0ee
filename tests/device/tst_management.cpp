/*
 * Checks how management messages become values and display text, and how payloads for the device
 * are built. Most tests call free functions directly: replies() takes decodeManagementReply()
 * through one table of message types, ssidText() covers displaySsid(), and the payload tests
 * compare the built bytes. The access point test instead sends a whole frame through
 * ZettikDevice::parse() and reads the resulting signals, in order, from a DeviceSignalLog. Decoded
 * values travel in a QVariant, so their type is checked along with their content.
 */
#include "support/DeviceSignalLog.h"
#include "support/FeedDevice.h"

#include "device/DeviceFrame.h"
#include "device/DeviceMessages.h"
#include "device/DeviceText.h"
#include "device/ManagementMessages.h"
#include "device/ZettikDevice.h"

#include <QtTest>

namespace {
// Numbers and character literals can share one list, as in {2, 'a', 7, 0, 9}, because both convert
// to int.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values) {
        b.append(char(v));
    }
    return b;
}
} // namespace

class TestManagement : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void accessPointListIsCutAtBadEntry();
    void connectToApPayload_data();
    void connectToApPayload();
    void staticIpPayload();
    void metaTypeNames();
    void ssidText_data();
    void ssidText();
};

// One unsuitable byte turns the whole name to hex, not just that byte: the four bytes of "Caf\xe9"
// show as [0x436166E9], in upper case and without gaps.
void TestManagement::ssidText_data()
{
    QTest::addColumn<QByteArray>("ssid");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ASCII with spaces") << QByteArray("Lab 2 Guest") << QString("Lab 2 Guest");
    QTest::newRow("accents") << QByteArray("Caf\xc3\xa9 Z\xc3\xbc"
                                           "rich")
                             << QString::fromUtf8("Caf\u00e9 Z\u00fcrich");
    QTest::newRow("emoji") << QByteArray("Home \xf0\x9f\x8f\xa0") << QString::fromUtf8("Home \U0001F3E0");
    // In UTF-8, 0xE9 opens a three-byte sequence, and nothing follows it here.
    QTest::newRow("Latin-1, not UTF-8") << QByteArray("Caf\xe9", 4) << QString("[0x436166E9]");
    QTest::newRow("UTF-8 cut in the middle") << QByteArray("Caf\xc3") << QString("[0x436166C3]");
    // 0xC0 0xAF spells "/" in two bytes where one is enough. UTF-8 forbids this, so it must not
    // show as a slash.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << QString("[0x61C0AF]");
    QTest::newRow("bell") << QByteArray("a\x07") << QString("[0x6107]");
    QTest::newRow("line break") << QByteArray("a\nb") << QString("[0x610A62]");
    QTest::newRow("DEL") << QByteArray("\x7f") << QString("[0x7F]");
    QTest::newRow("C1 control") << QByteArray("a\xc2\x85") << QString("[0x61C285]");
    // The literal is split because c and d are hex digits and would be read as part of the \xae
    // escape. The three bytes are U+202E, which would reverse the shown order of the text after
    // it.
    QTest::newRow("direction override") << QByteArray("ab\xe2\x80\xae"
                                                      "cd")
                                        << QString("[0x6162E280AE6364]");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf"
                                                   "Lab")
                                     << QString("[0xEFBBBF4C6162]");
    // The explicit length keeps the NUL; without it the array would end at "ab" and the row would
    // expect plain text.
    QTest::newRow("NUL") << QByteArray("ab\0", 3) << QString("[0x616200]");
}

// Most routers store the name as UTF-8: it shows as typed. Bytes that are not
// text, or characters that would not show as themselves, show as hex.
void TestManagement::ssidText()
{
    QFETCH(QByteArray, ssid);
    QFETCH(QString, shown);
    QCOMPARE(displaySsid(ssid), shown);
}

// One row per message type and case. Rows with valid false leave value, text and isError unused,
// as replies() returns before reading them.
void TestManagement::replies_data()
{
    QTest::addColumn<quint16>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isError");
    // A bare int would give a QVariant of type int, which fails the type comparison in replies().
    const auto u8 = [](int v) { return QVariant::fromValue(quint8(v)); };
    const QVariant none;

    QTest::newRow("select ok") << quint16(MsgSelectCommIntf) << bytes({0}) << true << u8(0)
                               << "Comm. intf. successfully selected" << false;
    // A status other than 0 is still a well-formed reply: it decodes as Valid, and only
    // textIsError tells it from success.
    QTest::newRow("select failed") << quint16(MsgSelectCommIntf) << bytes({7}) << true << u8(7)
                                   << "Selection comm. intf. failure 7" << true;
    QTest::newRow("select two bytes") << quint16(MsgSelectCommIntf) << bytes({0, 0}) << false << none << "" << false;
    QTest::newRow("selected BT") << quint16(MsgSelectedCommIntf) << bytes({1}) << true << u8(1) << "Selected BT RFCOMM"
                                 << false;
    QTest::newRow("selected WiFi") << quint16(MsgSelectedCommIntf) << bytes({2}) << true << u8(2) << "Selected Wifi TCP"
                                   << false;
    QTest::newRow("selected 3") << quint16(MsgSelectedCommIntf) << bytes({3}) << false << none << "" << false;
    // An empty payload is a proper answer here and means that no address is set, whereas an empty
    // device name is refused.
    QTest::newRow("no static IP") << quint16(MsgStaticIp) << QByteArray() << true
                                  << QVariant::fromValue(ZettikDevice::Ip4Addr{}) << "Device has no static IP address"
                                  << false;
    // Address and mask are read high byte first: 192, 168, 0, 1 becomes 0xC0A80001.
    QTest::newRow("static IP") << quint16(MsgStaticIp) << bytes({192, 168, 0, 1, 255, 255, 0, 0}) << true
                               << QVariant::fromValue(ZettikDevice::Ip4Addr{0xC0A80001, 0xFFFF0000})
                               << "Device static IP address: 192.168.0.1 / 255.255.0.0" << false;
    QTest::newRow("static IP of 4 bytes")
        << quint16(MsgStaticIp) << bytes({192, 168, 0, 1}) << false << none << "" << false;
    // The closing NUL is required. It stays in the value but is dropped from the text.
    QTest::newRow("name") << quint16(MsgDeviceName) << bytes({0x41, 0x42, 0}) << true
                          << QVariant(bytes({0x41, 0x42, 0})) << "Device name: AB" << false;
    QTest::newRow("name without NUL") << quint16(MsgDeviceName) << bytes({0x41, 0x42}) << false << none << "" << false;
    QTest::newRow("empty name") << quint16(MsgDeviceName) << QByteArray() << false << none << "" << false;
    // Six bytes, high byte first, fit in a quint64. The text is padded to twelve digits, so the
    // leading 00 remains visible.
    QTest::newRow("BT address") << quint16(MsgBtAddress) << bytes({0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}) << true
                                << QVariant::fromValue(quint64(0x00123456789A)) << "Bluetooth address 00123456789A"
                                << false;
    QTest::newRow("BT address of 5") << quint16(MsgBtAddress) << bytes({1, 2, 3, 4, 5}) << false << none << "" << false;
    QTest::newRow("BT port") << quint16(MsgBtPort) << bytes({12}) << true << u8(12) << "Bluetooth port 12" << false;
    // 0x23 0x28 is 35 * 256 + 40 = 9000.
    QTest::newRow("TCP port") << quint16(MsgTcpPort) << bytes({0x23, 0x28}) << true
                              << QVariant::fromValue(quint16(9000)) << "TCP port 9000" << false;
    QTest::newRow("TCP port of 3") << quint16(MsgTcpPort) << bytes({0, 1, 2}) << false << none << "" << false;
    // The third number takes two bytes: 0x01 0x2C is 256 + 44 = 300.
    QTest::newRow("firmware") << quint16(MsgFwVersion) << bytes({1, 2, 0x01, 0x2C}) << true
                              << QVariant::fromValue(ZettikDevice::FwVersion{1, 2, 300})
                              << "Device firmware version 1.2.300" << false;
    // 100 is the highest value accepted; 101 makes the reply invalid and is not clamped.
    QTest::newRow("battery 100") << quint16(MsgBatteryCapacity) << bytes({100}) << true << u8(100)
                                 << "Battery capacity 100" << false;
    QTest::newRow("battery 101") << quint16(MsgBatteryCapacity) << bytes({101}) << false << none << "" << false;
    QTest::newRow("no access points") << quint16(MsgAccessPoints) << QByteArray() << true
                                      << QVariant::fromValue(QByteArrayList()) << "0 access points found:\n"
                                      << false;
    // The layout is length, SSID bytes, state. Here the length is 0, so the next byte is already
    // the state, and 1 means connected.
    QTest::newRow("wifi empty SSID") << quint16(MsgWifiStatus) << bytes({0, 1}) << true
                                     << QVariant::fromValue(ZettikDevice::WifiStat{"", true})
                                     << "Wifi Connected, SSID: " << false;
    // Two SSID bytes follow the length, then state 0; the 9 after it is ignored. The value keeps
    // the raw bell character, while the text shows the name in hex.
    QTest::newRow("wifi bell in SSID") << quint16(MsgWifiStatus) << bytes({2, 'a', 7, 0, 9}) << true
                                       << QVariant::fromValue(ZettikDevice::WifiStat{"a\x07", false})
                                       << "Wifi Disconnected, SSID: [0x6107]" << false;
    // State 2 counts as disconnected, just like 0.
    QTest::newRow("wifi state 2") << quint16(MsgWifiStatus) << bytes({1, 0x7F, 2}) << true
                                  << QVariant::fromValue(ZettikDevice::WifiStat{"\x7F", false})
                                  << "Wifi Disconnected, SSID: [0x7F]" << false;
    // The length claims five bytes where two remain. The next row fails for a related reason:
    // after a length of 0 there is no state byte.
    QTest::newRow("wifi SSID too long") << quint16(MsgWifiStatus) << bytes({5, 'a', 1}) << false << none << "" << false;
    QTest::newRow("wifi one byte") << quint16(MsgWifiStatus) << bytes({0}) << false << none << "" << false;
    QTest::newRow("failure") << quint16(MsgFailureCondition) << bytes({0x0A, 0xFF}) << true
                             << QVariant::fromValue(ZettikDevice::FailureClassCode{10, 255})
                             << "Failure condition in device 0x0a/0xff" << false;
    QTest::newRow("failure of 3") << quint16(MsgFailureCondition) << bytes({1, 2, 3}) << false << none << "" << false;
    QTest::newRow("generic error") << quint16(MsgGenericError) << bytes({0x14, 0x0a}) << true
                                   << QVariant::fromValue(quint16(0x140A))
                                   << "Generic error reply to request type 0x140A" << false;
}

void TestManagement::replies()
{
    QFETCH(quint16, type);
    QFETCH(QByteArray, payload);
    QFETCH(bool, valid);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QFETCH(bool, isError);
    ZettikDevice::registerMetaTypes();
    const ManagementReply reply = decodeManagementReply(type, payload);
    QCOMPARE(reply.outcome, valid ? ManagementReply::Valid : ManagementReply::Invalid);
    if (!valid) {
        return;
    }
    // Checked on its own because QVariant equality may convert between number types, so an int
    // 9000 could pass for a quint16 9000.
    QCOMPARE(reply.value.userType(), value.userType());
    QCOMPARE(reply.value, value);
    QCOMPARE(reply.text, text);
    QCOMPARE(reply.textIsError, isError);
    // No row holds a list that breaks off part way, so a valid reply must not report a cut.
    QVERIFY(reply.cutError.isEmpty());
}

// The third entry claims two bytes but only 'x' is left. The entries before it are kept, and the
// repeated "abc" counts once, so the result is one access point rather than an empty list.
void TestManagement::accessPointListIsCutAtBadEntry()
{
    ZettikDevice device;
    DeviceSignalLog log(&device);
    FeedDevice source;
    source.feed(DeviceFrame::build(MsgAccessPoints, bytes({3, 'a', 'b', 'c', 3, 'a', 'b', 'c', 2, 'x'})));
    device.parse(&source, false);
    // The order matters: the error comes first, then the message with the shortened list, then the
    // text.
    QCOMPARE(log.lines,
             QStringList({"error invalid SSID string length", "message 1403", "info 1 access points found:\nabc"}));
    QCOMPARE(log.messages.at(0).value<QByteArrayList>(), QByteArrayList{"abc"});
}

// The SSID follows a length byte, while user and key each end in a NUL. Without a user only its
// NUL remains, so the key keeps its place as the second string.
void TestManagement::connectToApPayload_data()
{
    QTest::addColumn<QByteArray>("ssid");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no user") << QByteArray("net") << QByteArray() << bytes({3, 'n', 'e', 't', 0, 'k', 'y', 0});
    QTest::newRow("with user") << QByteArray("n") << QByteArray("u") << bytes({1, 'n', 'u', 0, 'k', 'y', 0});
    // The length is a single byte, so 300 characters are cut to 255, and the length byte agrees
    // with what is sent.
    QTest::newRow("SSID cut to 255") << QByteArray(300, 's') << QByteArray()
                                     << bytes({255}) + QByteArray(255, 's') + bytes({0, 'k', 'y', 0});
}

void TestManagement::connectToApPayload()
{
    QFETCH(QByteArray, ssid);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, expected);
    QCOMPARE(buildConnectToApPayload(ssid, "ky", user), expected);
}

// The same payload variable serves both calls. The second result is again exactly eight bytes, so
// the builder must replace the content and not append to it.
void TestManagement::staticIpPayload()
{
    QByteArray payload;
    QString error;
    QVERIFY(buildStaticIpPayload("10.1.2.3", "255.0.0.0", payload, error));
    QCOMPARE(payload, bytes({10, 1, 2, 3, 255, 0, 0, 0}));
    // An address that parses but is not IPv4 is sent as 0.0.0.0.
    QVERIFY(buildStaticIpPayload("::1", "255.0.0.0", payload, error));
    QCOMPARE(payload, bytes({0, 0, 0, 0, 255, 0, 0, 0}));
}

// Looks the types up by their fully qualified names, the spelling that name-based uses such as
// queued signal arguments depend on.
void TestManagement::metaTypeNames()
{
    ZettikDevice::registerMetaTypes();
    for (const char* name : {"ZettikDevice::Ip4Addr", "ZettikDevice::FwVersion", "ZettikDevice::WifiStat",
                             "ZettikDevice::FailureClassCode"}) {
        // The name goes into the failure message, since otherwise the loop would not tell which
        // type was unknown.
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    }
    QCOMPARE(QMetaType::typeName(qMetaTypeId<ZettikDevice::WifiStat>()), "ZettikDevice::WifiStat");
}

QTEST_GUILESS_MAIN(TestManagement)
#include "tst_management.moc"
