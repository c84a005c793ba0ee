/*
 * Checks an 8-bit image stored row by row in a QByteArray, pixel (x, y) at y * width + x, and its
 * conversions from and to cv::Mat and QImage. The tests build small images whose pixels show where
 * they came from, run one operation and compare size and bytes. Copies and matrix views can share
 * one buffer until a write, so several tests keep a second copy and look at it afterwards. Refused
 * input shows in a critical message, which has to be announced with QTest::ignoreMessage before
 * the call that logs it.
 */
#include "imaging/ByteImage.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariant>
#include <QtTest>

#include <opencv2/core.hpp>

#include <functional>

namespace {

// A 3 x 2 image with distinct pixels: rows "abc" and "def".
ByteImage abcdef()
{
    return ByteImage(3, 2, QByteArray("abcdef"));
}

// width x height image whose pixel (x, y) is (x + 16 * y) & 0xff.
ByteImage ramp(quint16 w, quint16 h)
{
    ByteImage image(w, h);
    // In the 100 x 50 ramp, pixel (99, 49) is 99 + 784 = 883, stored as 883 & 0xff = 115. Values
    // repeat, for example at (16, 0) and (0, 1), so the size is compared as well as the pixels.
    // The 20 x 10 ramp peaks at 163 and never wraps.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.data[y * w + x] = char((x + 16 * y) & 0xff);
    return image;
}

} // namespace

class TestByteImage : public QObject
{
    Q_OBJECT

private slots:
    void constructors();
    void constructorRefusesMismatchedData();
    void rotate90_data();
    void rotate90();
    void rotate180();
    void invert();
    void crop_data();
    void crop();
    void subImage_data();
    void subImage();
    void fromMatRegionOfLargerMatrix();
    void fromMatColourWithInversion_data();
    void fromMatColourWithInversion();
    void fromMatRefusesUnsupported_data();
    void fromMatRefusesUnsupported();
    void fromMatViewDetachesOnWrite();
    void toMatCopyAndView();
    void fromQImageGreyWeights_data();
    void fromQImageGreyWeights();
    void toQImageMono();
    void toQImageRgb16();
    void load();
    void travelsThroughQueuedConnections();
};

void TestByteImage::constructors()
{
    const ByteImage empty;
    QCOMPARE(empty.width, quint16(0));
    QCOMPARE(empty.height, quint16(0));
    QVERIFY(empty.isEmpty());

    const ByteImage zeros(4, 3);
    QCOMPARE(zeros.data, QByteArray(12, '\0'));

    const QByteArray bytes("abcdef");
    const ByteImage shared(3, 2, bytes);
    // The constructor takes over the shared QByteArray without copying its bytes; the first write
    // to either one detaches it.
    QVERIFY(shared.data.isSharedWith(bytes));

    // cv::Mat takes rows before columns, so 2 x 3 here becomes width 3 and height 2.
    cv::Mat mat(2, 3, CV_8UC1, cv::Scalar(7));
    const ByteImage fromMat(mat, true);
    QCOMPARE(fromMat.width, quint16(3));
    QCOMPARE(fromMat.data, QByteArray(6, 7));
}

void TestByteImage::constructorRefusesMismatchedData()
{
    // A short buffer would be read past its end by every later operation.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% ByteImage: data size does not match"));
    // 3 x 2 needs six bytes and gets three. The image must come out empty with both sides 0, so
    // that the size never promises more pixels than the buffer holds.
    const ByteImage image(3, 2, QByteArray("abc"));
    QVERIFY(image.isEmpty());
    QCOMPARE(image.width, quint16(0));
    QCOMPARE(image.height, quint16(0));
}

void TestByteImage::rotate90_data()
{
    QTest::addColumn<bool>("counterClockwise");
    QTest::addColumn<QByteArray>("expected");
    // Clockwise, each new row is an old column read from the bottom up: "da", "eb", "fc".
    // Counter-clockwise, the columns come from right to left, read from the top down: "cf", "be",
    // "ad".
    QTest::newRow("clockwise") << false << QByteArray("daebfc");
    QTest::newRow("counter-clockwise") << true << QByteArray("cfbead");
}

void TestByteImage::rotate90()
{
    QFETCH(bool, counterClockwise);
    QFETCH(QByteArray, expected);
    ByteImage image = abcdef();
    // Shares its buffer with image, so a rotation that wrote in place without detaching would show
    // up here.
    const ByteImage before = image;
    image.rotate90(counterClockwise);
    QCOMPARE(image.width, quint16(2));
    QCOMPARE(image.height, quint16(3));
    QCOMPARE(image.data, expected);
    QCOMPARE(before.data, QByteArray("abcdef"));
}

void TestByteImage::rotate180()
{
    ByteImage image = abcdef();
    const ByteImage before = image;
    image.rotate180();
    // Half a turn reverses the whole buffer, since the last pixel of the last row becomes the
    // first.
    QCOMPARE(image.data, QByteArray("fedcba"));
    QCOMPARE(image.width, quint16(3));
    QCOMPARE(before.data, QByteArray("abcdef"));
}

void TestByteImage::invert()
{
    // The length is given because the data begins with a NUL, which would otherwise end the string
    // at once. Each byte v becomes 255 - v, for example 0x80 becomes 0x7f.
    ByteImage image(2, 2, QByteArray("\x00\x01\x80\xff", 4));
    const ByteImage before = image;
    image.invert();
    QCOMPARE(image.data, QByteArray("\xff\xfe\x7f\x00", 4));
    QCOMPARE(before.data, QByteArray("\x00\x01\x80\xff", 4));
}

void TestByteImage::crop_data()
{
    // The four values are margins to remove from the edges, not coordinates. The image is 100 x
    // 50, so margins of 3, 5, 7 and 11 leave 90 x 34.
    QTest::addColumn<quint16>("left");
    QTest::addColumn<quint16>("top");
    QTest::addColumn<quint16>("right");
    QTest::addColumn<quint16>("bottom");
    QTest::addColumn<bool>("refused");
    // Even with no margins the image must get a buffer of its own, which the last check of crop()
    // demands.
    QTest::newRow("nothing removed") << quint16(0) << quint16(0) << quint16(0) << quint16(0) << false;
    QTest::newRow("all four edges") << quint16(3) << quint16(5) << quint16(7) << quint16(11) << false;
    QTest::newRow("rows only") << quint16(0) << quint16(2) << quint16(0) << quint16(1) << false;
    // The smallest result still allowed: 100 - 99 = 1 column and 50 - 49 = 1 row.
    QTest::newRow("one pixel left") << quint16(99) << quint16(49) << quint16(0) << quint16(0) << false;
    QTest::newRow("no columns left") << quint16(60) << quint16(0) << quint16(40) << quint16(0) << true;
    QTest::newRow("no rows left") << quint16(0) << quint16(25) << quint16(0) << quint16(25) << true;
    QTest::newRow("start outside") << quint16(100) << quint16(0) << quint16(0) << quint16(0) << true;
    // The remaining width is 100 - 65535, which is negative. Held in 16 unsigned bits it would
    // wrap to 101 and look usable.
    QTest::newRow("margins wider than image") << quint16(0) << quint16(0) << quint16(65535) << quint16(0) << true;
}

void TestByteImage::crop()
{
    QFETCH(quint16, left);
    QFETCH(quint16, top);
    QFETCH(quint16, right);
    QFETCH(quint16, bottom);
    QFETCH(bool, refused);

    const ByteImage original = ramp(100, 50);
    ByteImage image = original;
    if (refused) {
        // The message names the margins in the order left, top, right, bottom. The test fails if
        // it is not logged.
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable(QStringLiteral("%%% ByteImage::crop: region out of range %1 %2 %3 %4")
                                            .arg(left)
                                            .arg(top)
                                            .arg(right)
                                            .arg(bottom)));
        image.crop(left, top, right, bottom);
        // A refused crop leaves size and pixels as they were, unlike a refused fromMat(), which
        // empties the image.
        QCOMPARE(image.width, quint16(100));
        QCOMPARE(image.height, quint16(50));
        QCOMPARE(image.data, original.data);
        return;
    }
    image.crop(left, top, right, bottom);
    const int w = 100 - left - right;
    const int h = 50 - top - bottom;
    QCOMPARE(int(image.width), w);
    QCOMPARE(int(image.height), h);
    QCOMPARE(image.data.size(), w * h);
    // With margins 3 and 5 at the left and top, the new pixel (0, 0) is the old index 5 * 100 + 3
    // = 503.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            QCOMPARE(image.data[y * w + x], original.data[(y + top) * 100 + x + left]);
    // The result is a buffer of its own, not a view of the original's.
    QVERIFY(!image.data.isSharedWith(original.data));
}

void TestByteImage::subImage_data()
{
    // Right and bottom are exclusive, so {2, 3, 12, 8} is 10 wide and 5 high.
    QTest::addColumn<QVector<int>>("rect"); // left, top, right, bottom
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<bool>("refused");
    // A right edge left of the left edge stands for "no region" and gives the whole image without
    // a message; {5, 0, 4, 10} below is handled the same way.
    QTest::newRow("no region found") << QVector<int>{0, 0, -1, -1} << QRect(0, 0, 20, 10) << false;
    QTest::newRow("inner rectangle") << QVector<int>{2, 3, 12, 8} << QRect(2, 3, 10, 5) << false;
    QTest::newRow("whole image") << QVector<int>{0, 0, 20, 10} << QRect(0, 0, 20, 10) << false;
    QTest::newRow("right before left") << QVector<int>{5, 0, 4, 10} << QRect(0, 0, 20, 10) << false;
    // An empty width is not "no region": it is refused with a message. The caller still gets the
    // whole image, as it does for a rectangle that reaches past the edge.
    QTest::newRow("zero width") << QVector<int>{5, 0, 5, 10} << QRect(0, 0, 20, 10) << true;
    QTest::newRow("beyond the right edge") << QVector<int>{5, 0, 25, 10} << QRect(0, 0, 20, 10) << true;
}

void TestByteImage::subImage()
{
    QFETCH(QVector<int>, rect);
    QFETCH(QRect, expected);
    QFETCH(bool, refused);
    const ByteImage image = ramp(20, 10);
    // The message is that of crop(), because subImage() leaves the range check to it.
    if (refused)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% ByteImage::crop: region out of range"));
    const ByteImage sub = image.subImage(rect[0], rect[1], rect[2], rect[3]);
    QCOMPARE(int(sub.width), expected.width());
    QCOMPARE(int(sub.height), expected.height());
    QCOMPARE(sub.data.size(), expected.width() * expected.height());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            QCOMPARE(sub.data[y * expected.width() + x], image.data[(y + expected.y()) * 20 + x + expected.x()]);
    QCOMPARE(image.width, quint16(20));
}

void TestByteImage::fromMatRegionOfLargerMatrix()
{
    cv::Mat big(6, 8, CV_8UC1);
    for (int y = 0; y < big.rows; ++y)
        for (int x = 0; x < big.cols; ++x)
            big.at<uchar>(y, x) = uchar(10 * y + x);
    // Columns 2 to 4 of rows 1 to 4. The region's rows remain 8 bytes apart in memory, although
    // each is only 3 bytes long.
    const cv::Mat region = big(cv::Rect(2, 1, 3, 4));
    // Guards the test itself: with a continuous region the gaps between rows would not be
    // exercised.
    QVERIFY(!region.isContinuous());

    // The rows have to be packed together even when no copy is asked for, as the image has no way
    // to hold a row stride.
    for (bool copy : {false, true}) {
        ByteImage image(region, copy);
        QCOMPARE(image.width, quint16(3));
        QCOMPARE(image.height, quint16(4));
        // The first row is 10 * 1 + 2 = 12 to 14, or 0x0c to 0x0e; each further row is 10 higher.
        QCOMPARE(image.data, QByteArray("\x0c\x0d\x0e\x16\x17\x18\x20\x21\x22\x2a\x2b\x2c"));
    }
}

void TestByteImage::fromMatColourWithInversion_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("3 channels") << CV_8UC3;
    QTest::newRow("4 channels") << CV_8UC4;
    QTest::newRow("3 signed channels") << CV_8SC3;
}

void TestByteImage::fromMatColourWithInversion()
{
    QFETCH(int, type);
    // BGR order: blue, green, red and white pixels.
    cv::Mat colour(1, 4, CV_MAKETYPE(CV_8U, CV_MAT_CN(type)), cv::Scalar::all(0));
    // With four channels the step is 4 and the last channel stays 0; it must not affect the grey
    // value.
    const int channels = colour.channels();
    const uchar pixels[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c)
            colour.ptr<uchar>(0)[x * channels + c] = pixels[x][c];
    // A header over the same memory with the type under test, so the signed case sees the same
    // bytes. It does not own them, so colour has to outlive it.
    cv::Mat input(colour.rows, colour.cols, type, colour.data);

    ByteImage plain;
    plain.fromMat(input, false, false);
    ByteImage inverted;
    inverted.fromMat(input, false, true);
    QCOMPARE(inverted.width, quint16(4));
    QCOMPARE(inverted.height, quint16(1));
    QCOMPARE(inverted.data.size(), 4);
    // White must reach the full 255, so the three weights add up to one.
    QCOMPARE(uchar(plain.data[3]), uchar(255));
    for (int x = 0; x < 4; ++x)
        QCOMPARE(uchar(inverted.data[x]), uchar(255 - uchar(plain.data[x])));
    // Blue is the lightest weight, green the heaviest.
    QVERIFY(uchar(plain.data[0]) < uchar(plain.data[2]));
    QVERIFY(uchar(plain.data[2]) < uchar(plain.data[1]));
    // Both results outlive the conversion's temporary matrix.
    colour.setTo(cv::Scalar::all(0));
    // The input pixels are now 0 as well, so a result that still pointed into them would read 0.
    QCOMPARE(uchar(plain.data[3]), uchar(255));
}

void TestByteImage::fromMatRefusesUnsupported_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    // The number at the end of the message is OpenCV's depth code, or the channel count where that
    // is the reason for the refusal.
    QTest::newRow("16-bit grey") << CV_16UC1
                                 << "%%% ByteImage::fromMat depth with single channel not supported " +
                                        QString::number(CV_16U);
    QTest::newRow("float grey") << CV_32FC1
                                << "%%% ByteImage::fromMat depth with single channel not supported " +
                                       QString::number(CV_32F);
    QTest::newRow("16-bit colour") << CV_16UC3
                                   << "%%% ByteImage::fromMat depth with 3 or 4 channels not supported " +
                                          QString::number(CV_16U);
    QTest::newRow("2 channels") << CV_8UC2 << "%%% ByteImage::fromMat number of channels not supported 2";
    QTest::newRow("5 channels") << int(CV_8UC(5)) << "%%% ByteImage::fromMat number of channels not supported 5";
}

void TestByteImage::fromMatRefusesUnsupported()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    // Starts with pixels, so that the checks below prove the refusal clears the old content and
    // its size.
    ByteImage image = abcdef();
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    cv::Mat mat(2, 2, type);
    // Gives the matrix defined content; total() * elemSize() covers the wider element types too.
    std::memset(mat.data, 1, mat.total() * mat.elemSize());
    image.fromMat(mat, true, false);
    QVERIFY(image.isEmpty());
    QCOMPARE(image.width, quint16(0));
    QCOMPARE(image.height, quint16(0));
}

void TestByteImage::fromMatViewDetachesOnWrite()
{
    cv::Mat source(2, 3, CV_8UC1);
    std::memcpy(source.data, "abcdef", 6);
    // A deep copy to compare with, since assigning a cv::Mat would only share the pixels.
    const cv::Mat pristine = source.clone();

    ByteImage view(source, false);
    // Equal addresses prove that nothing was copied. constData() is needed here: data() on a
    // QByteArray that is not const may detach and return another address.
    QCOMPARE(static_cast<const void*>(view.data.constData()), static_cast<const void*>(source.data));

    // Every modifying operation must leave the caller's matrix alone.
    const QList<std::function<void(ByteImage&)>> writes = {
        [](ByteImage& i) { i.invert(); },
        [](ByteImage& i) { i.rotate180(); },
        [](ByteImage& i) {
            cv::Mat m;
            // The matrix shares the image's buffer, so toMat() must detach the image from source
            // before handing the buffer out.
            i.toMat(m, false);
            m.setTo(cv::Scalar(0));
        },
        [](ByteImage& i) { i.data[0] = 'z'; },
    };
    for (const auto& write : writes) {
        // Each operation starts from a fresh copy of the view, which still refers to the pixels of
        // source.
        ByteImage image = view;
        write(image);
        // Proves that the operation wrote something; without it, one that did nothing would pass
        // the next check.
        QVERIFY(image.data != QByteArray("abcdef"));
        // The largest difference between any two pixels is 0, so source is unchanged.
        QCOMPARE(cv::norm(source, pristine, cv::NORM_INF), 0.0);
    }

    // A signed single-channel matrix is taken byte for byte.
    const ByteImage signedView(cv::Mat(2, 3, CV_8SC1, source.data), false);
    // The temporary matrix header is gone by now, but the bytes it pointed to belong to source.
    QCOMPARE(signedView.data, QByteArray("abcdef"));
}

void TestByteImage::toMatCopyAndView()
{
    ByteImage image = abcdef();
    const ByteImage sibling = image;

    cv::Mat copy(2, 3, CV_8UC1, cv::Scalar(0));
    const uchar* buffer = copy.data;
    image.toMat(copy, true);
    QCOMPARE(copy.data, buffer); // a matching matrix is filled, not re-created
    QCOMPARE(std::string(reinterpret_cast<char*>(copy.data), 6), std::string("abcdef"));
    // Writing to the copy must not reach the image.
    copy.setTo(cv::Scalar(1));
    QCOMPARE(image.data, QByteArray("abcdef"));

    cv::Mat wrongShape(5, 5, CV_16UC1);
    // Here size and type do not fit, so the matrix is created anew as 2 rows of 3 bytes.
    image.toMat(wrongShape, true);
    QCOMPARE(wrongShape.type(), CV_8UC1);
    QCOMPARE(wrongShape.rows, 2);
    QCOMPARE(wrongShape.cols, 3);

    cv::Mat view;
    image.toMat(view, false);
    // Row 1, column 2 is byte 1 * 3 + 2 = 5, the 'f'. The write goes straight into the image.
    view.at<uchar>(1, 2) = 'F';
    QCOMPARE(image.data, QByteArray("abcdeF"));
    // The sibling shared the buffer until toMat() was called, so the view must have been made on a
    // detached one.
    QCOMPARE(sibling.data, QByteArray("abcdef"));
}

void TestByteImage::fromQImageGreyWeights_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<int>("grey");
    // The greys fit weights of 11, 16 and 5 out of 32, rounded down: red gives 255 * 11 / 32 = 87.
    // The three add up to only 253, so white reaches 255 just when the rounding comes after the
    // sum.
    QTest::newRow("red") << int(QImage::Format_RGB32) << qRgb(255, 0, 0) << 87;
    QTest::newRow("green") << int(QImage::Format_RGB32) << qRgb(0, 255, 0) << 127;
    QTest::newRow("blue") << int(QImage::Format_RGB32) << qRgb(0, 0, 255) << 39;
    QTest::newRow("white") << int(QImage::Format_RGB32) << qRgb(255, 255, 255) << 255;
    QTest::newRow("black") << int(QImage::Format_RGB32) << qRgb(0, 0, 0) << 0;
    QTest::newRow("mid grey from RGB888") << int(QImage::Format_RGB888) << qRgb(100, 100, 100) << 100;
    QTest::newRow("grey image") << int(QImage::Format_Grayscale8) << qRgb(77, 77, 77) << 77;
}

void TestByteImage::fromQImageGreyWeights()
{
    QFETCH(int, format);
    QFETCH(QRgb, colour);
    QFETCH(int, grey);
    // QImage pads its rows to multiples of four bytes, and a width of 5 makes that matter: the
    // grey rows take 8 bytes. The padding must not end up among the 15 bytes expected.
    QImage picture(5, 3, QImage::Format(format));
    picture.fill(QColor(colour));
    const ByteImage image(picture);
    QCOMPARE(image.width, quint16(5));
    QCOMPARE(image.height, quint16(3));
    QCOMPARE(image.data, QByteArray(15, char(grey)));
}

void TestByteImage::toQImageMono()
{
    // 1 and 2 are included because any value but 0 counts as set; a threshold at 128 would fail.
    const ByteImage image(4, 2, QByteArray("\x00\x01\x80\xff\xff\x00\x00\x02", 8));
    // Index 0 is black and index 1 white, so set pixels appear white.
    const QVector<QRgb> table{0xff000000, 0xffffffff};

    const QImage plain = image.toQImage(true, false);
    QCOMPARE(plain.format(), QImage::Format_Mono);
    QCOMPARE(plain.colorTable(), table);
    const QImage inverted = image.toQImage(true, true);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int expected = image.data[y * 4 + x] != 0 ? 1 : 0;
            QCOMPARE(plain.pixelIndex(x, y), expected);
            // Inversion swaps the pixel indexes.
            QCOMPARE(inverted.pixelIndex(x, y), 1 - expected);
        }
    }
    // An image without pixels converts to a null QImage, here and in the colour case.
    QVERIFY(ByteImage().toQImage(true, false).isNull());
}

void TestByteImage::toQImageRgb16()
{
    ByteImage image(256, 1);
    for (int v = 0; v < 256; ++v)
        image.data[v] = char(v);
    QImage expected(256, 1, QImage::Format_RGB16);
    // Multiplying by 0x010101 puts v into red, green and blue, for example 0x12 becomes 0x121212.
    // setPixel() then reduces it to 16 bits, which gives the reference for all 256 greys.
    for (int v = 0; v < 256; ++v)
        expected.setPixel(v, 0, 0xff000000u | uint(v) * 0x010101u);

    // Both passes expect the same picture: the second argument changes only the mono conversion.
    for (bool invert : {false, true}) {
        const QImage rgb = image.toQImage(false, invert);
        QCOMPARE(rgb.format(), QImage::Format_RGB16);
        QCOMPARE(rgb, expected);
    }
    QVERIFY(ByteImage().toQImage(false, false).isNull());
}

void TestByteImage::load()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(qRgb(0, 255, 0));
    const QString path = dir.filePath("green.png");
    QVERIFY(picture.save(path));

    // Starts with pixels to show that the two failed loads below keep them.
    ByteImage image = abcdef();
    QVERIFY(!image.load(dir.filePath("missing.png")));
    QFile garbage(dir.filePath("garbage.png"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // Begins with the PNG signature, so the file is recognised as PNG and fails only when it is
    // decoded.
    garbage.write("\x89PNG\r\n\x1a\n not really");
    // Closing flushes the bytes to disk before load() opens the file by name.
    garbage.close();
    QVERIFY(!image.load(garbage.fileName()));
    QCOMPARE(image.data, QByteArray("abcdef"));

    QVERIFY(image.load(path));
    QCOMPARE(image.width, quint16(6));
    QCOMPARE(image.height, quint16(4));
    // 6 * 4 = 24 pixels of pure green, each 127 as in the grey table.
    QCOMPARE(image.data, QByteArray(24, char(127)));
}

// Sender and receiver in one object, enough to pass an image through the event queue within one
// thread.
class ImageReceiver : public QObject
{
    Q_OBJECT
public:
    ByteImage received;
public slots:
    void onImage(const ByteImage& image) { received = image; }
signals:
    void sigImage(const ByteImage& image);
};

void TestByteImage::travelsThroughQueuedConnections()
{
    // A queued connection copies its arguments by their meta type, so the type has to be
    // registered before connect(), which would otherwise fail.
    ByteImage::registerMetaType();
    QVERIFY(QMetaType::type("ByteImage") != QMetaType::UnknownType);

    ImageReceiver receiver;
    // Queued explicitly, because within one thread the default would call the slot directly and
    // need no meta type.
    QObject::connect(&receiver, &ImageReceiver::sigImage, &receiver, &ImageReceiver::onImage, Qt::QueuedConnection);
    // The temporary image dies with this statement; the slot later gets the copy held by the
    // event.
    emit receiver.sigImage(abcdef());
    // Runs the event loop until the image arrives or the time is up. A plain QCOMPARE would look
    // before the delivery.
    QTRY_COMPARE(receiver.received.data, QByteArray("abcdef"));
    QCOMPARE(receiver.received.width, quint16(3));
}

// A core application is enough: it supplies the event loop, and QImage needs no display.
QTEST_GUILESS_MAIN(TestByteImage)
#include "tst_byteimage.moc"
