/*
 * Feeds hand-built byte streams into ZettikDevice::parse and compares the text lines that
 * DeviceSignalLog collects from the device with the expected ones, in order. The helpers at the
 * top build frames, run-length payloads, PNG pictures and size fields that disagree with the
 * payload. Each test or data row gets a fresh device, log and source from init(), because the
 * receiver keeps its state between calls. parse() reports before it returns, so a test can check
 * the log right after the call. The live-link test differs: it connects to a TCP server and waits
 * for the error signal.
 */
#include "support/DeviceSignalLog.h"
#include "support/FeedDevice.h"
#include "support/HostileFrames.h"

#include "device/DeviceFrame.h"
#include "device/DeviceMessages.h"
#include "device/LinkType.h"
#include "device/RleCodec.h"
#include "device/ZettikDevice.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QtTest>

namespace {
// Builds a run-length payload: the version byte, then width, height and run lengths in the
// multibyte coding. Runs alternate and start with black, so {5, 1, 1, 2} is a 5 x 1 picture with
// one black and two white pixels, and {5, 1, 3, 0, 2} is all black because its white run is empty.
QByteArray mrv(std::initializer_list<quint32> numbers, char version = 1)
{
    QByteArray b(1, version);
    for (quint32 n : numbers) {
        RleCodec::appendMultibyte29(b, n);
    }
    return b;
}

QByteArray frame(quint16 type, const QByteArray& payload = QByteArray())
{
    return DeviceFrame::build(type, payload);
}

// Encodes a real, decodable grey picture. QImage and the PNG writer work without a
// QGuiApplication, which the main function at the end doesn't create.
QByteArray pngBytes(int width, int height)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    picture.fill(200);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A header has 10 bytes: 4 of start symbol, 2 of type and 4 of size. left(6) drops the size
// written by header(), so that sizeBytes can disagree with the real payload length.
QByteArray withSizeBytes(quint16 type, const QByteArray& sizeBytes, const QByteArray& payload)
{
    return DeviceFrame::header(type, 0).left(6) + sizeBytes + payload;
}

// A session that exercises every kind of message the receiver splits.
QByteArray mixedStream()
{
    // Starts with a button press, so the image frames fall inside a scan, and mixes an empty
    // payload with payloads of up to 25 bytes, so fixed-size chunks cut the frames at varying
    // places.
    return frame(MsgScanButtonPressed) + frame(MsgMrvRleFrame, mrv({5, 1, 3, 0, 2})) + frame(MsgRaw51, "abc") +
           frame(MsgBatteryCapacity, QByteArray(1, 42)) + frame(MsgUlvarRleFrame, QByteArray(3, char(0xFF))) +
           frame(MsgScanButtonReleased, "x") + frame(MsgQrCodeText, QByteArray(25, 'q'));
}
} // namespace

class TestZettikDevice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void splitDelivery_data();
    void splitDelivery();
    void emptyPayloadDispatchedAtOnce();
    void byteOrder_data();
    void byteOrder();
    void wrongStartSymbolEndsStream();
    void wrongStartSymbolOnLiveLink();
    void invalidTypes_data();
    void invalidTypes();
    void raw50ForwardedTwice();
    void scanModes_data();
    void scanModes();
    void mrvErrors_data();
    void mrvErrors();
    void frameInfoTexts();
    void pictureFrames_data();
    void pictureFrames();
    void receiveTrace();
    void connectResetsReceiver();
    void sendWithoutLink();
    void staticIpTextErrors_data();
    void staticIpTextErrors();

private:
    ZettikDevice* m_device = nullptr;
    DeviceSignalLog* m_log = nullptr;
    // The QIODevice side of the tests: feed() supplies bytes, and isOpen() afterwards tells
    // whether the device has disconnected.
    FeedDevice* m_source = nullptr;
};

// Runs before each data row as well, so an open scan, a half-received frame or a changed setting
// can't reach the next row.
void TestZettikDevice::init()
{
    m_device = new ZettikDevice;
    m_log = new DeviceSignalLog(m_device);
    m_source = new FeedDevice;
}

void TestZettikDevice::cleanup()
{
    // The log goes first, while the device it was attached to still exists.
    delete m_log;
    delete m_device;
    delete m_source;
}

void TestZettikDevice::splitDelivery_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("one byte at a time") << 1;
    QTest::newRow("three bytes") << 3;
    // Eleven bytes are one header plus one byte, so the first chunk already holds the complete
    // empty frame and the first byte of the next start symbol.
    QTest::newRow("eleven bytes") << 11;
}

// One device parses the same stream twice, first whole and then in chunks, and both logs must
// agree. This works because the stream ends on a frame boundary and its release frame closes the
// scan, so the second pass begins a new one.
void TestZettikDevice::splitDelivery()
{
    QFETCH(int, chunk);
    m_device->onSetEmitAllData(true);
    const QByteArray stream = mixedStream();
    m_source->feed(stream);
    m_device->parse(m_source, false);
    // Frame intervals depend on timing, not on how the bytes were split.
    const QRegularExpression interval(", \\d+ ms, (inf|[\\d.]+) fps");
    // replaceInStrings edits the log's list in place; whole is a copy of the result and survives
    // the clear() below.
    const QStringList whole = m_log->lines.replaceInStrings(interval, ", T ms, F fps");
    // These two checks make sure the reference log has real content, since two empty logs would
    // compare equal too.
    QCOMPARE(whole.count(QStringLiteral("scan true")), 1);
    QVERIFY(whole.contains(QStringLiteral("message 1402")));

    m_log->clear();
    FeedDevice split;
    // parse() runs after each chunk, so the receiver has to remember a partial header or payload
    // between calls. mid() shortens the last chunk at the end of the stream.
    for (int i = 0; i < stream.size(); i += chunk) {
        split.feed(stream.mid(i, chunk));
        m_device->parse(&split, false);
    }
    QCOMPARE(m_log->lines.replaceInStrings(interval, ", T ms, F fps"), whole);
}

void TestZettikDevice::emptyPayloadDispatchedAtOnce()
{
    m_device->onSetEmitAllData(true);
    // Nothing follows the header, so a receiver that waited for another byte before dispatching
    // would log nothing here.
    m_source->feed(frame(MsgRaw52));
    m_device->parse(m_source, false);
    // A raw frame gives one data line by itself and a second one because all data is being
    // emitted.
    QCOMPARE(m_log->lines, QStringList{"data 0052 "} << "data 0052 ");
}

void TestZettikDevice::byteOrder_data()
{
    QTest::addColumn<QByteArray>("sizeBytes");
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("dispatched");
    const QString prefix = "Received message type 0x51 from device with payload size %1 which is most likely a "
                           "protocol error; ";
    // 0x000F4240 is 1000000, the largest size accepted as it stands. The explicit length 4 is
    // needed because the literal begins with a zero byte, which would otherwise end it.
    QTest::newRow("limit accepted") << QByteArray("\x00\x0F\x42\x40", 4) << 1000000 << QString() << true;
    // 0x10000000 is 268435456 and far too large; with its bytes reversed it is 0x00000010, so 16
    // payload bytes are read.
    QTest::newRow("turned") << QByteArray("\x10\x00\x00\x00", 4) << 16
                            << prefix.arg(268435456) + "turning byte order; new size 16" << true;
    // 1000001 is one past the limit, and reversed it becomes 0x41420F00, which is larger still.
    QTest::newRow("turning does not help")
        << QByteArray("\x00\x0F\x42\x41", 4) << 0
        << prefix.arg(1000001) + "turning byte order doesn't help; disconnecting" << false;
    // Reversed, this is 0x000F4240 or exactly 1000000. That value passes when sent directly but is
    // refused after turning: the direct check allows the limit itself, the turned one doesn't.
    QTest::newRow("turned size must stay below the limit")
        << QByteArray("\x40\x42\x0F\x00", 4) << 0
        << prefix.arg(1078071040) + "turning byte order doesn't help; disconnecting" << false;
}

void TestZettikDevice::byteOrder()
{
    QFETCH(QByteArray, sizeBytes);
    QFETCH(int, payloadSize);
    QFETCH(QString, error);
    QFETCH(bool, dispatched);
    m_device->onSetEmitAllData(true);
    const QByteArray payload(payloadSize, 'p');
    // The second frame shows where the receiver stands afterwards: it must be dispatched if the
    // first size was read correctly, and must not be after a disconnect.
    m_source->feed(withSizeBytes(MsgRaw51, sizeBytes, payload) + frame(MsgRaw52));
    m_device->parse(m_source, false);

    QStringList expected;
    if (!error.isEmpty()) {
        expected << "error " + error;
    }
    if (dispatched) {
        const QString data = "data 0051 " + QString(payload.toHex());
        expected << data << data << "data 0052 "
                 << "data 0052 ";
    }
    QCOMPARE(m_log->lines, expected);
    // Disconnecting closes the source, so it stays open in just those rows where the frame was
    // dispatched.
    QCOMPARE(m_source->isOpen(), dispatched);
}

// Closing a live link resets the receiver; the error still names the bytes.
void TestZettikDevice::wrongStartSymbolOnLiveLink()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // Four bytes are enough: the start symbol is checked before the rest of a header has come. X
    // is 0x58, hence 58585858 in the message.
    connect(&server, &QTcpServer::newConnection, &server, [&server] { server.nextPendingConnection()->write("XXXX"); });
    ZettikDevice device;
    QSignalSpy errors(&device, &ZettikDevice::sigError);
    device.onUseLinkType(LinkType::Tcp);
    // Without TLS the server's plain bytes reach the receiver directly. Link type, TLS and address
    // are all set before startListening() opens the link.
    device.onUseTls(false);
    device.onSetTcpAddress("127.0.0.1", server.serverPort());
    device.startListening();
    QVERIFY(errors.wait(10000));
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Invalid start symbol received: 58585858; disconnecting"));
}

void TestZettikDevice::wrongStartSymbolEndsStream()
{
    m_device->onSetEmitAllData(true);
    // A valid frame stands on each side of the bad bytes. The first must come through, while the
    // last must not, because the receiver gives up the stream and doesn't search for the next
    // start symbol.
    m_source->feed(frame(MsgRaw51, "a") + "ABCD" + frame(MsgRaw51, "b"));
    m_device->parse(m_source, false);
    QCOMPARE(m_log->lines, QStringList() << "data 0051 61"
                                         << "data 0051 61"
                                         << "error Invalid start symbol received: 41424344; disconnecting");
    QVERIFY(!m_source->isOpen());
}

void TestZettikDevice::invalidTypes_data()
{
    QTest::addColumn<quint16>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("error");
    QTest::newRow("scan feedback is host to device")
        << quint16(0x0033) << QByteArray(1, 0) << "Invalid message received with type 0x33 and 1 bytes of data: 00";
    QTest::newRow("connect to AP") << quint16(0x120D) << QByteArray()
                                   << "Invalid message received with type 0x120D and 0 bytes of data: ";
    QTest::newRow("set static IP") << quint16(0x1210) << QByteArray(8, 1)
                                   << "Invalid message received with type 0x1210 and 8 bytes of data: 0101010101010101";
    // The message shows at most 20 payload bytes: 21 bytes of 0xAB become 40 hex digits and three
    // dots. Replacing each AA in 40 letters A by AB builds those digits.
    QTest::newRow("unknown, long") << quint16(0xABCD) << QByteArray(21, char(0xAB))
                                   << "Invalid message received with type 0xABCD and 21 bytes of data: " +
                                          QString(40, 'A').replace("AA", "AB") + "...";
    // The type is valid here but the value isn't: a capacity of 101, hex 65, is reported just like
    // an unknown type.
    QTest::newRow("battery above 100") << quint16(MsgBatteryCapacity) << QByteArray(1, 101)
                                       << "Invalid message received with type 0x1402 and 1 bytes of data: 65";
}

void TestZettikDevice::invalidTypes()
{
    QFETCH(quint16, type);
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);
    m_device->onSetEmitAllData(true);
    m_source->feed(frame(type, payload) + frame(MsgRaw52));
    m_device->parse(m_source, false);
    const QString data = QStringLiteral("data %1 %2").arg(type, 4, 16, QLatin1Char('0')).arg(QString(payload.toHex()));
    // An invalid message costs one error line and doesn't end the stream. Its data is still
    // emitted, and the frame after it is handled as usual.
    QCOMPARE(m_log->lines, QStringList() << "error " + error << data << "data 0052 "
                                         << "data 0052 ");
    // The receive trace covers the invalid frame as well as the valid one.
    QCOMPARE(m_log->traffic.size(), 2);
}

// This type is reported as a message and also as raw data. Emitting all data adds a second data
// line, so the payload then appears in three lines.
void TestZettikDevice::raw50ForwardedTwice()
{
    m_source->feed(frame(MsgRaw50, "z"));
    m_device->parse(m_source, false);
    QCOMPARE(m_log->lines, QStringList() << "message 0050"
                                         << "data 0050 7a");
    QCOMPARE(m_log->messages.at(0).toByteArray(), QByteArray("z"));

    m_log->clear();
    m_device->onSetEmitAllData(true);
    m_source->feed(frame(MsgRaw50, "z"));
    m_device->parse(m_source, false);
    QCOMPARE(m_log->lines, QStringList() << "message 0050"
                                         << "data 0050 7a"
                                         << "data 0050 7a");
}

// The first payload byte of the button press decides who stitches: none or 0 means the host, 1 the
// device, and the override forces the host. Under host stitching frames arrive as images and the
// release ends the scan; under device stitching they are previews and a finished picture or QR
// text ends it.
void TestZettikDevice::scanModes_data()
{
    QTest::addColumn<QByteArray>("pressedPayload");
    QTest::addColumn<bool>("override");
    QTest::addColumn<quint16>("ender");
    QTest::addColumn<QStringList>("expected");
    const QString pressed = "info Scan button pressed";
    const QString released = "info Scan button released";
    const QString unexpected = "error Unexpected JPEG or PNG image because Start of Scan dedicated stitching to Host";
    const QString picture = "info JPEG or PNG image received, 6 x 4 pixels, %1 bytes";
    const QString ignored = "info Ignoring pre-stitched JPEG or PNG image";
    // The encoded size depends on the PNG writer, so it is measured and not written as a number.
    const int pngSize = pngBytes(6, 4).size();

    QTest::newRow("host, released") << QByteArray() << false << quint16(MsgScanButtonReleased)
                                    << QStringList{pressed, "scan true", "image 5x1", "scan false", released};
    // The picture is reported as unexpected but still used: it is delivered as an image and ends
    // the scan.
    QTest::newRow("host (byte 0 is 0), picture")
        << QByteArray(2, 0) << false << quint16(MsgPreStitchedImage1)
        << QStringList{pressed, "scan true", "image 5x1", unexpected, picture.arg(pngSize), "image 6x4", "scan false"};
    // With the override the picture is dropped and the scan stays open, so no "scan false"
    // follows.
    QTest::newRow("host override, picture") << QByteArray() << true << quint16(MsgPreStitchedImage2)
                                            << QStringList{pressed, "scan true", "image 5x1", ignored};
    // The release is reported but leaves the scan open, because the device still has to send its
    // picture.
    QTest::newRow("device, released does not end") << QByteArray(1, 1) << false << quint16(MsgScanButtonReleased)
                                                   << QStringList{pressed, "scan true", "preview 5x1", released};
    QTest::newRow("device, picture ends")
        << QByteArray(1, 1) << false << quint16(MsgPreStitchedImage2)
        << QStringList{pressed, "scan true", "preview 5x1", picture.arg(pngSize), "image 6x4", "scan false"};
    QTest::newRow("device, QR text ends")
        << QByteArray(1, 1) << false << quint16(MsgQrCodeText)
        << QStringList{pressed, "scan true", "preview 5x1", "message 0039", "info QR Code Text: 2 bytes", "scan false"};
    // The text is delivered in host mode too, but the scan goes on until the button is released.
    QTest::newRow("host, QR text does not end")
        << QByteArray() << false << quint16(MsgQrCodeText)
        << QStringList{pressed, "scan true", "image 5x1", "message 0039", "info QR Code Text: 2 bytes"};
    QTest::newRow("device override, released")
        << QByteArray(1, 7) << true << quint16(MsgScanButtonReleased)
        << QStringList{pressed, "scan true", "image 5x1", "scan false", released};
    QTest::newRow("device override, picture ignored") << QByteArray(1, 7) << true << quint16(MsgPreStitchedImage1)
                                                      << QStringList{pressed, "scan true", "image 5x1", ignored};
}

void TestZettikDevice::scanModes()
{
    QFETCH(QByteArray, pressedPayload);
    QFETCH(bool, override);
    QFETCH(quint16, ender);
    QFETCH(QStringList, expected);
    // Set for both values, so the rows don't depend on the device's default, and before the press
    // frame that opens the scan.
    m_device->onSetOverridePreStitched(override);
    QByteArray enderPayload;
    if (ender == MsgPreStitchedImage1 || ender == MsgPreStitchedImage2) {
        enderPayload = pngBytes(6, 4);
    } else if (ender == MsgQrCodeText) {
        // One character but two bytes in UTF-8 (C3 A4), so the expected "2 bytes" proves that
        // bytes are counted and not characters.
        enderPayload = QString("\u00e4").toUtf8();
    }
    m_source->feed(frame(MsgScanButtonPressed, pressedPayload) + frame(MsgMrvRleFrame, mrv({5, 1, 3, 0, 2})) +
                   frame(ender, enderPayload));
    m_device->parse(m_source, false);
    // The frame information line carries a time and a frame rate that change from run to run, so
    // it is left out here; frameInfoTexts checks its form.
    const QStringList lines = m_log->lines.filter(QRegularExpression("^(?!info MRV RLE frame received)"));
    QCOMPARE(lines, expected);
}

void TestZettikDevice::mrvErrors_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("line");
    QTest::newRow("no bytes") << QByteArray() << "error Invalid image format received: empty blob received";
    QTest::newRow("version only") << QByteArray(1, 1) << "error Invalid image format received: empty blob received";
    QTest::newRow("version 2") << mrv({5, 1}, 2) << "error Invalid image format received: unknown RLE version 2";
    // Compared with the lone version 1 above, this shows that the version is checked before the
    // payload is found to be empty.
    QTest::newRow("lone version 2") << QByteArray(1, 2) << "error Invalid image format received: unknown RLE version 2";
    // The version byte is printed as a signed number, so 0xFE reads as -2.
    QTest::newRow("signed version") << mrv({5, 1}, char(0xFE))
                                    << "error Invalid image format received: unknown RLE version -2";
    QTest::newRow("width without height") << mrv({5}) << "error Invalid image format received: decoding error";
    // A run of 6 doesn't fit into 5 x 1 pixels. Runs that add up to too little are tolerated
    // instead, as frameInfoTexts shows.
    QTest::newRow("overrun") << mrv({5, 1, 6}) << "error Invalid image format received: decoding error";
    QTest::newRow("zero width") << mrv({0, 5}) << "info Empty MRV RLE frame received";
    QTest::newRow("zero height") << mrv({5, 0}) << "info Empty MRV RLE frame received";
    // A few bytes can claim a huge picture, so the size is held against the bound of 1000 x 1000
    // whatever the length of the payload.
    QTest::newRow("4096 x 4096 in six bytes")
        << HostileFrames::mrvClaiming(4096, 4096)
        << "error Invalid image format received: 4096 x 4096 pixels exceed the frame bound of 1000 x 1000";
    QTest::newRow("the canvas in nine bytes")
        << HostileFrames::mrvClaiming(4000, 1000, 4000 * 1000)
        << "error Invalid image format received: 4000 x 1000 pixels exceed the frame bound of 1000 x 1000";
    // A zero side makes the frame empty even when the other side is far over the bound, so
    // emptiness is decided first.
    QTest::newRow("zero width, huge height")
        << mrv({0, RleCodec::kMultibyte29Max}) << "info Empty MRV RLE frame received";
}

void TestZettikDevice::mrvErrors()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, line);
    // These rows also log a critical message. ignoreMessage has to come before parse(), and the
    // test fails if the message doesn't appear.
    if (line.contains("decoding error") || line.contains("exceed")) {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% RLE"));
    }
    m_source->feed(frame(MsgMrvRleFrame, payload));
    m_device->parse(m_source, false);
    QCOMPARE(m_log->lines, QStringList{line});
}

void TestZettikDevice::frameInfoTexts()
{
    // The runs 1 and 2 cover 3 of the 5 pixels, which is worth a warning but no error.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^!!! RLE sequence of length doesn't match image size: 3 != 5"));
    m_source->feed(frame(MsgScanButtonPressed) + frame(MsgMrvRleFrame, mrv({5, 1, 1, 2})) +
                   frame(MsgUlvarRleFrame, QByteArray("\x01\x02", 2)));
    m_device->parse(m_source, false);
    // Six lines: the press, the start of the scan, then an information line and an image for each
    // of the two frames. That puts the information lines at 2 and 4.
    QCOMPARE(m_log->lines.size(), 6);
    QVERIFY2(QRegularExpression("^info MRV RLE frame received, 5 x 1 pixels, 5 bytes, \\d+ ms, (inf|\\d+\\.\\d) fps$")
                 .match(m_log->lines.at(2))
                 .hasMatch(),
             qPrintable(m_log->lines.at(2)));
    QVERIFY2(QRegularExpression("^info Ulvar RLE frame received, 480 x 480 pixels, \\d+ ms, (inf|\\d+\\.\\d) fps$")
                 .match(m_log->lines.at(4))
                 .hasMatch(),
             qPrintable(m_log->lines.at(4)));
    // Runs that fall short leave the rest black and the frame is still used.
    QCOMPARE(m_log->images.at(0).data, QByteArray("\x00\xFF\xFF\x00\x00", 5));
    // The picture changes from black to white between pixel 1 and pixel 3.
    QCOMPARE(m_log->images.at(1).data.at(1), char(0));
    QCOMPARE(m_log->images.at(1).data.at(3), char(0xFF));
}

void TestZettikDevice::pictureFrames_data()
{
    QTest::addColumn<quint16>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("line");
    // The payload is a PNG although the type says JPEG: both formats are accepted here, as the
    // following PNG rows also show.
    QTest::newRow("JPEG frame of a device-stitched scan is a preview")
        << quint16(MsgJpegFrame) << pngBytes(7, 3) << "preview 7x3";
    QTest::newRow("JPEG frame garbage") << quint16(MsgJpegFrame) << QByteArray("\xFF\xD8garbage")
                                        << "error Invalid JPEG frame received";
    QTest::newRow("pre-stitched garbage") << quint16(MsgPreStitchedImage1) << QByteArray("\x89PNG\r\n")
                                          << "error Invalid JPEG or PNG image format received";
    const QString frameTooLarge = QStringLiteral("error Invalid JPEG frame received: %1 x %2 pixels exceed the frame "
                                                 "bound of 1000 x 1000");
    // The claimed dimensions alone lead to the refusal. At one byte a pixel, 60000 x 60000 would
    // already need 3.6 GB.
    QTest::newRow("JPEG frame claiming 60000 x 60000")
        << quint16(MsgJpegFrame) << HostileFrames::jpegClaiming(60000, 60000) << frameTooLarge.arg(60000).arg(60000);
    QTest::newRow("PNG frame claiming 20000 x 20000")
        << quint16(MsgJpegFrame) << HostileFrames::pngClaiming(20000, 20000) << frameTooLarge.arg(20000).arg(20000);
    // 4000 x 1000 is the size of the whole canvas, but a single frame may be at most 1000 pixels
    // wide.
    QTest::newRow("JPEG frame of the canvas's size")
        << quint16(MsgJpegFrame) << HostileFrames::jpegClaiming(4000, 1000) << frameTooLarge.arg(4000).arg(1000);
    QTest::newRow("PNG frame at the bound") << quint16(MsgJpegFrame) << pngBytes(320, 1000) << "preview 320x1000";
    QTest::newRow("PNG frame one row past the bound")
        << quint16(MsgJpegFrame) << HostileFrames::pngClaiming(320, 1001) << frameTooLarge.arg(320).arg(1001);
    // An image the device stitched itself is held to the picture budget, not
    // to the canvas or the frame bound: a page is taller than any sweep.
    QTest::newRow("pre-stitched PNG taller than the canvas")
        << quint16(MsgPreStitchedImage1) << pngBytes(1240, 1754) << "image 1240x1754";
    // The page above has about 2.2 megapixels and sides below 10000, so it passes; 100000 pixels a
    // side breaks both limits.
    QTest::newRow("pre-stitched PNG claiming 100000 x 100000")
        << quint16(MsgPreStitchedImage1) << HostileFrames::pngClaiming(100000, 100000)
        << "error Invalid JPEG or PNG image format received: 100000 x 100000 pixels exceed the picture limit of "
           "10000 pixels a side and 40 megapixels";
    QTest::newRow("Ulvar cut record") << quint16(MsgUlvarRleFrame) << QByteArray("\x01", 1)
                                      << "error Invalid image format received";
}

void TestZettikDevice::pictureFrames()
{
    QFETCH(quint16, type);
    QFETCH(QByteArray, payload);
    QFETCH(QString, line);
    m_device->onSetOverridePreStitched(false);
    // Byte 1 in the press frame selects stitching by the device, which is why valid frames are
    // expected as previews.
    m_source->feed(frame(MsgScanButtonPressed, QByteArray(1, 1)) + frame(type, payload));
    m_device->parse(m_source, false);
    QVERIFY2(m_log->lines.contains(line), qPrintable(m_log->lines.join('\n')));
}

void TestZettikDevice::receiveTrace()
{
    // 20 payload bytes are the most the trace shows in full; the 21st makes it stop and add three
    // dots.
    m_source->feed(frame(MsgRaw51, QByteArray(20, 1)) + frame(MsgRaw51, QByteArray(21, 2)));
    m_device->parse(m_source, false);
    QCOMPARE(m_log->traffic.size(), 2);
    // The digits are the start symbol 60657474, the type 0051 and the size 00000014 or 00000015,
    // followed by exactly 20 payload bytes. Group 2 holds the dots, if there are any.
    const QRegularExpression rx("^RX:\\d+:(6065747400510000001[45](?:0[12]){20})(\\.\\.\\.)?$");
    const auto first = rx.match(m_log->traffic.at(0));
    const auto second = rx.match(m_log->traffic.at(1));
    QVERIFY2(first.hasMatch() && first.captured(2).isEmpty(), qPrintable(m_log->traffic.at(0)));
    QVERIFY2(second.hasMatch() && second.captured(2) == "...", qPrintable(m_log->traffic.at(1)));

    // A QR text read by the device is a payer's data: the trace shows its header only.
    m_source->feed(frame(MsgQrCodeText, "SPC\r\n0200\r\n1\r\nCH4431999123000889012"));
    m_device->parse(m_source, false);
    QCOMPARE(m_log->traffic.size(), 3);
    // 0x23 is 35, the length of the text, so its size is still visible while none of its bytes
    // are.
    QVERIFY2(QRegularExpression("^RX:\\d+:60657474003900000023\\.\\.\\.$").match(m_log->traffic.at(2)).hasMatch(),
             qPrintable(m_log->traffic.at(2)));
}

void TestZettikDevice::connectResetsReceiver()
{
    m_device->onSetEmitAllData(true);
    QSignalSpy connected(m_device, &ZettikDevice::sigConnected);
    // Twelve bytes are the header and "ab", so the receiver is left waiting for four more payload
    // bytes. Without a reset it would take them from the next start symbol.
    m_source->feed(frame(MsgRaw51, "abcdef").left(12));
    m_device->parse(m_source, false);
    // Called by name through the meta-object system, so a renamed slot or a changed parameter
    // shows up at run time and not when compiling. Device and test share a thread, so the call has
    // finished when it returns.
    QVERIFY(QMetaObject::invokeMethod(m_device, "onConnected", Q_ARG(int, 3)));
    QCOMPARE(connected.size(), 1);
    QCOMPARE(connected.at(0).at(0).toInt(), 3);
    // The new connection starts with a start symbol, not with the rest of the old payload.
    m_source->feed(frame(MsgRaw52, "x"));
    m_device->parse(m_source, false);
    QCOMPARE(m_log->lines, QStringList() << "data 0052 78"
                                         << "data 0052 78");
}

void TestZettikDevice::sendWithoutLink()
{
    m_device->onSend(MsgBatteryCapacity);
    m_device->onSend(MsgSelectCommIntf, QByteArray(1, 1));
    m_device->onConnectToAp("abc", "secret");
    // Both texts are valid here, so the missing link is what stops the command.
    m_device->onSetStatIp("192.168.0.2", "255.255.255.0");
    QCOMPARE(m_log->lines, QStringList(QVector<QString>(4, "error Not connected").toList()));
    // Nothing was sent, so the trace must stay empty.
    QVERIFY(m_log->traffic.isEmpty());
}

void TestZettikDevice::staticIpTextErrors_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("line");
    QTest::newRow("address") << "192.168.0.256"
                             << "255.255.255.0"
                             << "error Invalid IP address 192.168.0.256";
    QTest::newRow("mask") << "192.168.0.2"
                          << "mask"
                          << "error Invalid IP mask mask";
    // The check stops at the first bad text, so two bad ones still give one error.
    QTest::newRow("both: address first") << ""
                                         << ""
                                         << "error Invalid IP address ";
}

void TestZettikDevice::staticIpTextErrors()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, line);
    // No link exists here either, yet the error is about the text and not "Not connected": the
    // texts are checked before the link.
    m_device->onSetStatIp(ip, mask);
    QCOMPARE(m_log->lines, QStringList{line});
}

// Creates a QCoreApplication, whose event loop the live-link test needs, and asks for no display.
QTEST_GUILESS_MAIN(TestZettikDevice)
#include "tst_zettikdevice.moc"
