/*
 * Checks the number, MRV and ulvar coding of RleCodec against hand-built byte strings, on valid,
 * cut and oversized input. A slot ending in _data fills a table, and QtTest runs the slot of the
 * same name without that ending once per row; the round-trip slots send their input through the
 * encoder and back instead. The MRV bodies are built with appendMultibyte29(), so a fault in the
 * number coding shows up in the MRV rows too. Where MRV input is to be refused, the test announces
 * the expected critical message before it decodes.
 */
#include "device/RleCodec.h"

#include <QtTest>

namespace {
// Takes ints because a braced list of char would reject 0xFF as a narrowing conversion where char
// is signed; the cast keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values) {
        b.append(char(v));
    }
    return b;
}

// The order is width, height, then the run lengths. {5, 1, 3, 0, 2} gives five bytes, as each
// number below 128 takes one.
QByteArray mrvBody(std::initializer_list<quint32> numbers)
{
    QByteArray b;
    for (quint32 n : numbers) {
        RleCodec::appendMultibyte29(b, n);
    }
    return b;
}

// Expects the body without the leading format byte; a whole payload needs mid(1) first, as in
// mrvRoundTrip().
bool decodeMrv(const QByteArray& body, ByteImage& image)
{
    return RleCodec::decodeMrv(reinterpret_cast<const uchar*>(body.constData()), body.size(), image);
}
} // namespace

class TestFrameDecoders : public QObject
{
    Q_OBJECT

private slots:
    void multibyte29_data();
    void multibyte29();
    void multibyte29Truncated_data();
    void multibyte29Truncated();
    void multibyte29RoundTrip();
    void mrv_data();
    void mrv();
    void mrvSizeBound_data();
    void mrvSizeBound();
    void mrvRoundTrip();
    void ulvar_data();
    void ulvar();
};

// The rows sit around the limits of each length. The first three bytes hold seven bits each, high
// part first, and their top bit says that another byte follows; the fourth holds eight, 29 in all.
// So 0x87 0x68 is 7 * 128 + 104 = 1000.
void TestFrameDecoders::multibyte29_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("consumed");
    QTest::newRow("0") << bytes({0x00}) << 0u << 1;
    QTest::newRow("127") << bytes({0x7F}) << 127u << 1;
    QTest::newRow("128") << bytes({0x81, 0x00}) << 128u << 2;
    QTest::newRow("1000") << bytes({0x87, 0x68}) << 1000u << 2;
    QTest::newRow("2^21-1") << bytes({0xFF, 0xFF, 0x7F}) << 2097151u << 3;
    // In the four-byte form the shifts are 22, 15, 8 and 0, no longer multiples of seven: 0xC0
    // contributes 64 << 15 = 2097152.
    QTest::newRow("2^21") << bytes({0x80, 0xC0, 0x80, 0x00}) << 2097152u << 4;
    QTest::newRow("max") << bytes({0xFF, 0xFF, 0xFF, 0xFF}) << RleCodec::kMultibyte29Max << 4;
    // All eight bits of 0xFF count as value here, so its top bit must not pull in the 0x01 behind
    // it.
    QTest::newRow("fourth byte has no continuation bit") << bytes({0x80, 0x80, 0x80, 0xFF, 0x01}) << 255u << 4;
    QTest::newRow("trailing bytes untouched") << bytes({0x05, 0x81}) << 5u << 1;
}

void TestFrameDecoders::multibyte29()
{
    QFETCH(QByteArray, input);
    QFETCH(quint32, value);
    QFETCH(int, consumed);
    const uchar* begin = reinterpret_cast<const uchar*>(input.constData());
    const uchar* pos = begin;
    quint32 v = 0;
    // The reader advances pos past the number, so its distance from begin is the byte count.
    QVERIFY(RleCodec::readMultibyte29(pos, begin + input.size(), v));
    QCOMPARE(v, value);
    QCOMPARE(int(pos - begin), consumed);
}

// Apart from the empty row, each input ends on a byte whose top bit promises another one.
void TestFrameDecoders::multibyte29Truncated_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("continuation at end") << bytes({0x81});
    QTest::newRow("two of three") << bytes({0x81, 0x81});
    QTest::newRow("three of four") << bytes({0x81, 0x81, 0x81});
}

void TestFrameDecoders::multibyte29Truncated()
{
    QFETCH(QByteArray, input);
    // Copy into an exactly sized heap block so that the sanitizer sees any overread.
    std::vector<uchar> exact(input.begin(), input.end());
    const uchar* pos = exact.data();
    // A marker: a failed read must leave both the output and the position as they were.
    quint32 v = 77;
    QVERIFY(!RleCodec::readMultibyte29(pos, exact.data() + exact.size(), v));
    QCOMPARE(pos, exact.data());
    QCOMPARE(v, 77u);
}

void TestFrameDecoders::multibyte29RoundTrip()
{
    // Includes both sides of each change in length: 127 and 128, 16383 and 16384, 2097151 and
    // 2097152.
    for (quint32 v : {0u, 1u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u, 123456789u, RleCodec::kMultibyte29Max}) {
        QByteArray b;
        RleCodec::appendMultibyte29(b, v);
        const uchar* pos = reinterpret_cast<const uchar*>(b.constData());
        quint32 back = 0;
        QVERIFY(RleCodec::readMultibyte29(pos, pos + b.size(), back));
        QCOMPARE(back, v);
        // The reader must stop exactly where the writer did; equal values alone would not reveal a
        // surplus byte.
        QCOMPARE(pos, reinterpret_cast<const uchar*>(b.constData()) + b.size());
    }
}

// Runs alternate in colour, black first, and continue across row ends. In rows with ok false the
// size and pixels are not looked at by mrv().
void TestFrameDecoders::mrv_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("pixels");
    const char B = 0x00;
    const char W = char(0xFF);
    // Three black, zero white, two black: the empty run changes the colour without using a pixel,
    // so all five are black.
    QTest::newRow("empty run switches colour") << mrvBody({5, 1, 3, 0, 2}) << true << 5 << 1 << QByteArray(5, B);
    QTest::newRow("alternating") << mrvBody({4, 1, 1, 2, 1}) << true << 4 << 1
                                 << QByteArray{}.append(B).append(W).append(W).append(B);
    // A picture that begins white needs an empty black run in front.
    QTest::newRow("starts white") << mrvBody({3, 1, 0, 3}) << true << 3 << 1 << QByteArray(3, W);
    // One black and two white pixels fill three of the four places, the white run crossing from
    // row 0 into row 1; the last pixel stays black.
    QTest::newRow("short runs leave black")
        << mrvBody({2, 2, 1, 2}) << true << 2 << 2 << QByteArray{}.append(B).append(W).append(W).append(B);
    QTest::newRow("no runs") << mrvBody({2, 1}) << true << 2 << 1 << QByteArray(2, B);
    QTest::newRow("zero width") << mrvBody({0, 7}) << true << 0 << 7 << QByteArray();
    QTest::newRow("zero height with empty runs") << mrvBody({9, 0, 0, 0}) << true << 9 << 0 << QByteArray();
    QTest::newRow("run overruns") << mrvBody({5, 1, 3, 3}) << false << 0 << 0 << QByteArray();
    QTest::newRow("run into empty image") << mrvBody({0, 5, 1}) << false << 0 << 0 << QByteArray();
    QTest::newRow("huge run") << mrvBody({5, 1, RleCodec::kMultibyte29Max}) << false << 0 << 0 << QByteArray();
    QTest::newRow("no width") << QByteArray() << false << 0 << 0 << QByteArray();
    QTest::newRow("width but no height") << mrvBody({5}) << false << 0 << 0 << QByteArray();
    QTest::newRow("cut height") << bytes({0x05, 0x81}) << false << 0 << 0 << QByteArray();
    // The 0x80 promises a byte that never comes. Ending between two numbers is accepted, as in "no
    // runs"; ending inside one is not.
    QTest::newRow("cut run") << mrvBody({5, 1, 2}) + bytes({0x80}) << false << 0 << 0 << QByteArray();
    QTest::newRow("width beyond 16 bits") << mrvBody({70000, 1}) << false << 0 << 0 << QByteArray();
}

void TestFrameDecoders::mrv()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    ByteImage image;
    if (!ok) {
        // Must be set before decoding. QtTest fails the test if the announced message does not
        // arrive, so this also proves that a refusal is logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% RLE"));
    }
    QCOMPARE(decodeMrv(body, image), ok);
    if (ok) {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QByteArray, pixels);
        QCOMPARE(int(image.width), width);
        QCOMPARE(int(image.height), height);
        QCOMPARE(image.data, pixels);
    }
}

// The bodies are a header without runs. Each side may be 1000 at most, inclusive, so 1001 x 1 is
// refused although it has few pixels.
void TestFrameDecoders::mrvSizeBound_data()
{
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    QTest::addColumn<bool>("ok");
    QTest::newRow("the frame bound") << 1000u << 1000u << true;
    QTest::newRow("a tall strip") << 320u << 1000u << true;
    QTest::newRow("one column more") << 1001u << 1u << false;
    QTest::newRow("one row more") << 1u << 1001u << false;
    // What the stitcher could paste, but no camera view: each such frame
    // would cost the matching a good part of a second.
    QTest::newRow("the canvas") << 4000u << 1000u << false;
    QTest::newRow("the canvas turned") << 1000u << 4000u << false;
    QTest::newRow("4096 x 4096 in six bytes") << 4096u << 4096u << false;
    QTest::newRow("65535 x 65535") << 65535u << 65535u << false;
    QTest::newRow("largest multibyte29") << RleCodec::kMultibyte29Max << RleCodec::kMultibyte29Max << false;
    // With a width of zero there is nothing to allocate, so the side limit does not apply.
    QTest::newRow("no pixels, long side") << 0u << RleCodec::kMultibyte29Max << true;
}

// The header alone must not decide an allocation beyond a frame the scanner sends.
void TestFrameDecoders::mrvSizeBound()
{
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    QFETCH(bool, ok);
    if (!ok) {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% RLE image size refused"));
    }
    ByteImage image;
    QSize declared;
    const QByteArray body = mrvBody({width, height});
    QCOMPARE(RleCodec::decodeMrv(reinterpret_cast<const uchar*>(body.constData()), body.size(), image, &declared), ok);
    // The declared size is filled in for refused images too, which lets a caller name it in an
    // error.
    QCOMPARE(declared, QSize(int(width), int(height)));
    if (ok) {
        // No run was given, yet the buffer holds every pixel: 320 x 1000 yields 320000 bytes.
        QCOMPARE(qint64(image.data.size()), qint64(width) * height);
    }
}

void TestFrameDecoders::mrvRoundTrip()
{
    // A small text-band-like picture: dark strokes on white.
    ByteImage picture;
    picture.width = 37;
    picture.height = 11;
    picture.data = QByteArray(37 * 11, char(0xF0));
    // Since 7 and 13 share no factor, the remainder passes through all 13 values and 4 of every 13
    // pixels turn dark. Column 0 is dark in each row as well.
    for (int i = 0; i < picture.data.size(); ++i) {
        if ((i * 7) % 13 < 4 || i % 37 == 0) {
            picture.data[i] = char(0x10);
        }
    }
    const QByteArray payload = RleCodec::encodeMrv(picture);
    // The encoder puts a format byte of 1 in front, which is cut off before decoding.
    QCOMPARE(payload.at(0), char(1));
    ByteImage back;
    QVERIFY(decodeMrv(payload.mid(1), back));
    QCOMPARE(back.width, picture.width);
    QCOMPARE(back.height, picture.height);
    for (int i = 0; i < picture.data.size(); ++i) {
        // Only two levels survive the coding: values below 128 come back as 0, the others as 0xFF,
        // so 0x10 returns as 0 and 0xF0 as 0xFF.
        QCOMPARE(uchar(back.data.at(i)), uchar(picture.data.at(i)) < 128 ? uchar(0) : uchar(0xFF));
    }
}

// The picture is 480 x 480 = 230400 pixels, white unless a run paints it black. 0xFF separates
// rows; other data are pairs of column and length. blackFrom is row * 480 + column.
void TestFrameDecoders::ulvar_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("blackFrom");
    QTest::addColumn<int>("blackCount");
    QTest::newRow("empty is all white") << QByteArray() << true << 0 << 0;
    QTest::newRow("only separators") << QByteArray(600, char(0xFF)) << true << 0 << 0;
    QTest::newRow("run in first row") << bytes({10, 5}) << true << 10 << 5;
    QTest::newRow("leading separator keeps row 0") << bytes({0xFF, 10, 5}) << true << 10 << 5;
    // The first separator opens row 0 and the second row 1, so column 10 lands at 480 + 10 = 490.
    QTest::newRow("separator moves a row") << bytes({0xFF, 0xFF, 10, 5}) << true << 490 << 5;
    // The top bit marks a two-byte number with the low six bits first: 0x81 0x02 is 1 + 2 * 64 =
    // 129.
    QTest::newRow("two-byte forms") << bytes({0x81, 0x02, 0x81, 0x02}) << true << 129 << 129;
    QTest::newRow("bit 6 of the first byte unused") << bytes({0xC1, 0x02, 0x01}) << true << 129 << 1;
    // 480 separators lead to row 479, and 0x9F 0x07 is 31 + 7 * 64 = 479. That gives 479 * 480 +
    // 479 = 230399, the last index.
    QTest::newRow("run to the last pixel")
        << QByteArray(480, char(0xFF)) + bytes({0x9F, 0x07, 0x01}) << true << 230399 << 1;
    QTest::newRow("run reaching 230400") << QByteArray(480, char(0xFF)) + bytes({0x9F, 0x07, 0x02}) << false << 0 << 0;
    QTest::newRow("rows past the image") << QByteArray(481, char(0xFF)) + bytes({0x00, 0x01}) << false << 0 << 0;
    // A run of length zero paints nothing, so it passes even with its row far below the picture.
    QTest::newRow("empty run past the image") << QByteArray(600, char(0xFF)) + bytes({0x00, 0x00}) << true << 0 << 0;
    QTest::newRow("column without length") << bytes({10}) << false << 0 << 0;
    QTest::newRow("half a two-byte length") << bytes({10, 0x81}) << false << 0 << 0;
    QTest::newRow("half a two-byte column") << bytes({0x81}) << false << 0 << 0;
}

void TestFrameDecoders::ulvar()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    ByteImage image;
    QCOMPARE(RleCodec::decodeUlvar(payload, image), ok);
    if (!ok) {
        return;
    }
    QFETCH(int, blackFrom);
    QFETCH(int, blackCount);
    QCOMPARE(int(image.width), 480);
    QCOMPARE(int(image.height), 480);
    QCOMPARE(image.data.size(), RleCodec::kUlvarPixels);
    QByteArray expected(RleCodec::kUlvarPixels, char(0xFF));
    // A count of zero replaces nothing, which leaves the all-white picture expected by the first
    // two rows.
    expected.replace(blackFrom, blackCount, QByteArray(blackCount, 0));
    QVERIFY(image.data == expected);
}

QTEST_GUILESS_MAIN(TestFrameDecoders)
#include "tst_framedecoders.moc"
