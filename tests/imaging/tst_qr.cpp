/*
 * Checks that QR codes are read as raw bytes with a usable bounding rectangle, through
 * Recognizer::readQr(), ZxingAdapter and Recognizer::readQrWithZbar(). The codes are rendered by
 * the qrImage() fixture, so payload, module size and position are known beforehand. One Recognizer
 * serves all tests and its QR preparation setting persists between calls, so a test that turns it
 * on turns it off again at its end.
 */
#include "imaging/Recognizer.h"
#include "imaging/ZxingAdapter.h"

#include "support/RecognizerFixtures.h"

#include <QtTest>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <cstring>
#include <memory>

using fixtures::kQuietZoneModules;
using fixtures::qrImage;

namespace {

// A valid rectangle put in before each failing read. If a reader left the output alone, this value
// would survive and the comparison with the empty rectangle would fail.
const QRect kUntouched(5, 5, 10, 10);

} // namespace

class TestQr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingToRead_data();
    void nothingToRead();
    void bothDecodersReadStoredBytes_data();
    void bothDecodersReadStoredBytes();
    void rectBoundsTheCode();
    void qrPrepDilatesOnlyAPrivateCopy_data();
    void qrPrepDilatesOnlyAPrivateCopy();

private:
    // Built once in initTestCase() and owned here; it has no QObject parent that could delete it
    // too.
    std::unique_ptr<Recognizer> m_recognizer;
};

void TestQr::initTestCase()
{
    m_recognizer = std::make_unique<Recognizer>(nullptr, fixtures::dataPath());
}

void TestQr::nothingToRead_data()
{
    QTest::addColumn<ByteImage>("image");
    QTest::newRow("white page") << ByteImage(200, 120);
    QTest::newRow("text") << fixtures::loadText("iban-line.png");
    QTest::newRow("one pixel") << ByteImage(1, 1);
    QTest::newRow("empty") << ByteImage();
    // The header promises 300 x 300 = 90000 pixels but only 100 bytes are there. The readers must
    // compare the two and treat the image as holding no code.
    ByteImage shortData;
    shortData.width = 300;
    shortData.height = 300;
    shortData.data = QByteArray(100, '\0');
    QTest::newRow("fewer bytes than pixels") << shortData;
}

void TestQr::nothingToRead()
{
    QFETCH(ByteImage, image);
    // Both settings are tried, because preparation processes the image before decoding and has to
    // cope with empty and short data too.
    for (bool prep : {false, true}) {
        m_recognizer->setQrPrep(prep);
        QRect rect = kUntouched;
        QVERIFY(m_recognizer->readQr(image, &rect).isEmpty());
        QCOMPARE(rect, QRect(QPoint(0, 0), QPoint(-1, -1)));
        // Set again because the previous call has already replaced it with the empty rectangle.
        rect = kUntouched;
        QVERIFY(ZxingAdapter(image).readQr(ZxingAdapter::Binarizer::LocalAverage, true, &rect).isEmpty());
        QCOMPARE(rect, QRect(QPoint(0, 0), QPoint(-1, -1)));
        // The rectangle is optional: callers that need only the payload pass null.
        QVERIFY(m_recognizer->readQr(image, nullptr).isEmpty());
    }
    m_recognizer->setQrPrep(false);
}

void TestQr::bothDecodersReadStoredBytes_data()
{
    QTest::addColumn<QByteArray>("source");
    // The character set travels as int and is cast back in the test, so the ZXing enum need not be
    // registered as a meta type.
    QTest::addColumn<int>("charset");
    QTest::addColumn<QByteArray>("payload");
    const QByteArray bill = "SPC\n0200\n1\nCH4431999123000889012\nS\nMax Muster\n";
    QTest::newRow("ascii") << bill << int(ZXing::CharacterSet::Unknown) << bill;
    // A Latin-1 transfer: the byte 0xE9 must come back as stored, so that the
    // character set named in the payload can be applied afterwards.
    QTest::newRow("latin-1 bytes") << QByteArray("BCD\n002\n2\nSCT\n\nCaf\xC3\xA9 Fr\xC3\xA9")
                                   << int(ZXing::CharacterSet::Unknown)
                                   << QByteArray("BCD\n002\n2\nSCT\n\nCaf\xE9 Fr\xE9");
}

void TestQr::bothDecodersReadStoredBytes()
{
    QFETCH(QByteArray, source);
    QFETCH(int, charset);
    QFETCH(QByteArray, payload);
    const ByteImage image = qrImage(source.toStdString(), ZXing::CharacterSet(charset), 4);
    QRect rect;
    // All three calls must agree byte for byte: the default path, ZXing with the other binarizer,
    // and ZBar. A decoder that converted to UTF-8 would return two bytes for each 0xE9 and fail
    // the second row.
    QCOMPARE(m_recognizer->readQr(image, &rect), payload);
    QCOMPARE(ZxingAdapter(image).readQr(ZxingAdapter::Binarizer::GlobalHistogram, false, &rect), payload);
    QCOMPARE(m_recognizer->readQrWithZbar(image, &rect), payload);
}

void TestQr::rectBoundsTheCode()
{
    constexpr int kModule = 5;
    // Only the top left corner is used; the size is not known until the code has been encoded.
    const QRect placed(120, 60, 0, 0);
    const ByteImage image =
        qrImage("SPC\n0200\n1\nCH4431999123000889012", ZXing::CharacterSet::Unknown, kModule, 120, 60, 500);
    // Encoding the same text without margin at size 0 x 0 gives one pixel per module, so the width
    // is the number of modules. Multiplied by 5 it is the printed side in pixels.
    const int codeSide = int(ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                 .setMargin(0)
                                 .encode(std::string("SPC\n0200\n1\nCH4431999123000889012"), 0, 0)
                                 .width()) *
                         kModule;
    // The quiet zone lies between the placed corner and the first dark module, so the code itself
    // starts that many modules further in.
    const QRect code(placed.left() + kQuietZoneModules * kModule, placed.top() + kQuietZoneModules * kModule, codeSide,
                     codeSide);
    // The decoders report points on or just inside the code's corners.
    const QRect slack = code.adjusted(-2 * kModule, -2 * kModule, 2 * kModule, 2 * kModule);
    for (int decoder = 0; decoder < 2; ++decoder) {
        QRect rect;
        const QByteArray payload =
            decoder == 0 ? m_recognizer->readQr(image, &rect) : m_recognizer->readQrWithZbar(image, &rect);
        QVERIFY(!payload.isEmpty());
        QVERIFY2(slack.contains(rect), qPrintable(QString("decoder %1: %2,%3 %4x%5 outside %6,%7 %8x%9")
                                                      .arg(decoder)
                                                      .arg(rect.x())
                                                      .arg(rect.y())
                                                      .arg(rect.width())
                                                      .arg(rect.height())
                                                      .arg(slack.x())
                                                      .arg(slack.y())
                                                      .arg(slack.width())
                                                      .arg(slack.height())));
        // Lying inside the slack area would also be true of a tiny rectangle, so the result must
        // cover more than half the side in both directions.
        QVERIFY(rect.width() > codeSide / 2 && rect.height() > codeSide / 2);
    }
}

void TestQr::qrPrepDilatesOnlyAPrivateCopy_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<bool>("readable");
    // The 4 x 4 dilation grows the white paper: coarse modules survive it,
    // modules thinner than the kernel are erased.
    QTest::newRow("coarse modules") << 12 << true;
    // A 4 pixel wide maximum takes 3 pixels off a dark run: a single module of 12 keeps 9, one of
    // 3 keeps nothing.
    QTest::newRow("thin modules") << 3 << false;
}

void TestQr::qrPrepDilatesOnlyAPrivateCopy()
{
    QFETCH(int, module);
    QFETCH(bool, readable);
    const ByteImage image = qrImage("SPC\n0200\n1", ZXing::CharacterSet::Unknown, module);
    // This constructor copies the bytes. A plain assignment would share the buffer, and a write
    // into it could change both sides of the later comparison.
    const QByteArray before(image.data.constData(), image.data.size());
    const ByteImage shared = image;

    m_recognizer->setQrPrep(false);
    // Both sizes must be readable without preparation, so that a failure in the next read can be
    // put down to the dilation.
    QCOMPARE(m_recognizer->readQrWithZbar(image, nullptr), QByteArray("SPC\n0200\n1"));
    m_recognizer->setQrPrep(true);
    QRect rect;
    QCOMPARE(!m_recognizer->readQrWithZbar(image, &rect).isEmpty(), readable);
    m_recognizer->setQrPrep(false);

    QCOMPARE(image.data, before);
    QCOMPARE(shared.data, before);
    // Equal addresses show that the image and its copy still share one buffer. constData() is used
    // because data() could detach and make the pointers differ.
    QVERIFY(shared.data.constData() == image.data.constData());
}

QTEST_GUILESS_MAIN(TestQr)
#include "tst_qr.moc"
