/*
 * Runs Preprocessor on small synthetic frames and compares the resulting bytes with values worked
 * out independently. Helpers build a printed page, seeded noise and a slow box-mean reference, and
 * the tests then set options through the onSet slots and call either preprocess() for the whole
 * pipeline or binarize() for thresholding alone. Both calls change the image they are given, so a
 * test that needs the input afterwards copies it first. Most tests build their own Preprocessor,
 * so settings and the frame counter do not leak from one test into the next.
 */
#include "imaging/Preprocessor.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

// The two greys lie far apart, so a threshold anywhere between 40 and 200 separates print from
// paper.
constexpr uchar kPaper = 200;
constexpr uchar kPrint = 40;

// Paper with a few dark strokes: a horizontal bar, a vertical bar and a dot.
ByteImage printedFrame(quint16 w, quint16 h)
{
    // In a 320 x 240 frame the bar covers columns 80..239 of rows 80..83, the post columns
    // 160..162 of rows 60..179, and the dot columns and rows 5..7. Tests address pixels by these
    // positions, so a change here moves their probes too.
    ByteImage image(w, h);
    image.data.fill(char(kPaper));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool bar = y >= h / 3 && y < h / 3 + 4 && x >= w / 4 && x < 3 * w / 4;
            const bool post = x >= w / 2 && x < w / 2 + 3 && y >= h / 4 && y < 3 * h / 4;
            const bool dot = x >= 5 && x < 8 && y >= 5 && y < 8;
            if (bar || post || dot)
                image.data[y * w + x] = char(kPrint);
        }
    }
    return image;
}

// The fixed seed gives the same noise on each run, so a failing comparison can be reproduced.
ByteImage randomImage(quint16 w, quint16 h, quint32 seed)
{
    QRandomGenerator random(seed);
    ByteImage image(w, h);
    for (char& c : image.data)
        c = char(random.bounded(256));
    return image;
}

// The box-mean rule evaluated directly: the sum of the whole window around
// each pixel, with coordinates clamped to the image.
QByteArray boxMeanReference(const ByteImage& image)
{
    const int w = image.width;
    const int h = image.height;
    // The exponents come from the class under test, so this reference checks the sums and the
    // comparison but not the window size. The expected sizes are pinned separately in
    // boxWindowExponent().
    const int sx = Preprocessor::boxWindowExponent(w);
    const int sy = Preprocessor::boxWindowExponent(h);
    const int hx = 1 << (sx - 1);
    const int hy = 1 << (sy - 1);
    // The cast to uchar comes before widening: where char is signed, a grey of 200 would otherwise
    // become a huge unsigned number. Clamping repeats the edge pixels, so a window hanging over
    // the border still has its full count of samples.
    const auto pixel = [&](int x, int y) {
        return quint32(uchar(image.data[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)]));
    };
    QByteArray out(w * h, '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            quint32 sum = 0;
            // The window has an even side and is not centred: with exponent 4 the offsets run from
            // -8 to 7. A symmetric range would add a row and a column and no longer match the
            // shift by sx + sy below.
            for (int dy = -hy; dy < hy; ++dy)
                for (int dx = -hx; dx < hx; ++dx)
                    sum += pixel(x + dx, y + dy);
            // A pixel is ink when it is more than 3 below the window mean. Multiplying the pixel
            // side by the window area avoids a rounded division. With a 16 x 16 window of mean
            // 100, the sum is 25600: grey 96 gives 99 * 256 = 25344 and is ink, grey 97 gives
            // exactly 25600 and is not. The largest window in the exponent table, 256 x 256, still
            // fits 32 bits.
            if ((pixel(x, y) + 3) << (sx + sy) < sum)
                out[y * w + x] = char(255);
        }
    }
    return out;
}

// Accepts the two output levels of thresholding, 0 and 255. An image without bytes passes as well,
// so callers check the size separately.
bool isBinary(const ByteImage& image)
{
    return std::all_of(image.data.cbegin(), image.data.cend(), [](char c) { return c == 0 || c == char(255); });
}

} // namespace

// Tests with a matching _data() function run once for each row it adds; the others run once.
class TestPreprocessor : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy stores signal arguments as QVariant, so ByteImage has to be known to the
    // meta-type system before onPreprocessEmitsProcessedCopy() runs.
    void initTestCase() { ByteImage::registerMetaType(); }
    void defaultsMakePrintBright_data();
    void defaultsMakePrintBright();
    void polarityFollowsInvert_data();
    void polarityFollowsInvert();
    void otsuWithFrameOnShortImageEqualsOtsu();
    void otsuFrameWeighsTallImages();
    void boxMeanOnUniformImageIsEmpty();
    void boxWindowExponent_data();
    void boxWindowExponent();
    void boxMeanMatchesDirectWindowSums_data();
    void boxMeanMatchesDirectWindowSums();
    void rotation_data();
    void rotation();
    void cropToSquare_data();
    void cropToSquare();
    void marginsAfterSquareCrop();
    void marginsLeavingNothingPassFrameUncropped();
    void withoutAutoThresFramesStayGrey();
    void refusedSettingsKeepPreviousValues();
    void frameCountAndReset();
    void onPreprocessEmitsProcessedCopy();
    void emptyImagePassesThrough();
};

void TestPreprocessor::defaultsMakePrintBright_data()
{
    QTest::addColumn<int>("algo");
    // The value -1 means that no method is set, which leaves the constructor's choice in force and
    // so tests the default itself.
    QTest::newRow("Otsu (default)") << -1;
    QTest::newRow("Otsu with frame") << 2;
    QTest::newRow("box mean") << 3;
    QTest::newRow("adaptive mean") << 4;
}

void TestPreprocessor::defaultsMakePrintBright()
{
    QFETCH(int, algo);
    Preprocessor pre;
    if (algo >= 0)
        pre.onSetBinAlgo(uchar(algo));
    ByteImage frame = printedFrame(320, 240);
    const ByteImage raw = frame;
    pre.preprocess(frame);
    QCOMPARE(frame.width, quint16(320));
    QCOMPARE(frame.height, quint16(240));
    QVERIFY(isBinary(frame));
    // Every print pixel of the bar and the post is ink; paper far from print is background.
    for (int i = 0; i < raw.data.size(); ++i) {
        // The index is split back into column and row for the fixed width of 320, for example
        // 26080 into column 160, row 81.
        const int x = i % 320;
        const int y = i / 320;
        // The condition leaves out the small dot in the top left corner, so only the bar and the
        // post must be solid ink. A solid area is the harder case for the local methods, whose
        // windows may lie largely on print.
        if (uchar(raw.data[i]) == kPrint && (x > 8 || y > 8))
            QVERIFY2(frame.data[i] == char(255), qPrintable(QString("print at %1,%2").arg(x).arg(y)));
    }
    // Two paper probes well away from the strokes, at column 20, row 200 and at column 300, row
    // 20.
    QCOMPARE(uchar(frame.data[200 * 320 + 20]), uchar(0));
    QCOMPARE(uchar(frame.data[20 * 320 + 300]), uchar(0));
}

void TestPreprocessor::polarityFollowsInvert_data()
{
    QTest::addColumn<int>("algo");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<uchar>("printValue");
    QTest::addColumn<uchar>("paperValue");
    // Without thresholding the greys are only mirrored: print 40 becomes 215 and paper 200 becomes
    // 55. The casts are needed because the subtraction yields int while the column holds uchar,
    // and QtTest checks that the types agree.
    QTest::newRow("none, inverted") << 0 << true << uchar(255 - kPrint) << uchar(255 - kPaper);
    QTest::newRow("none, as is") << 0 << false << kPrint << kPaper;
    QTest::newRow("Otsu, as is") << 1 << false << uchar(0) << uchar(255);
    QTest::newRow("Otsu with frame, as is") << 2 << false << uchar(0) << uchar(255);
    QTest::newRow("adaptive, as is") << 4 << false << uchar(0) << uchar(255);
    // The box mean marks ink bright whatever the setting says.
    QTest::newRow("box mean, as is") << 3 << false << uchar(255) << uchar(0);
}

void TestPreprocessor::polarityFollowsInvert()
{
    QFETCH(int, algo);
    QFETCH(bool, invert);
    QFETCH(uchar, printValue);
    QFETCH(uchar, paperValue);
    Preprocessor pre;
    pre.onSetBinAlgo(uchar(algo));
    pre.onSetInvert(invert);
    ByteImage frame = printedFrame(320, 240);
    // Row 81, column 160: the second of the four bar rows, and also a column of the post.
    const int print = (240 / 3 + 1) * 320 + 160; // inside the bar
    const int paper = 200 * 320 + 20;
    // binarize() is called directly, so cropping and rotation play no part in the expected
    // positions.
    pre.binarize(frame);
    QCOMPARE(uchar(frame.data[print]), printValue);
    QCOMPARE(uchar(frame.data[paper]), paperValue);
}

void TestPreprocessor::otsuWithFrameOnShortImageEqualsOtsu()
{
    Preprocessor one;
    Preprocessor two;
    two.onSetBinAlgo(2);
    // The row count doubles as the seed, so each height gets its own noise. All three heights stay
    // below 200 rows, where method 2 must give the same bytes as the default method.
    for (quint16 rows : {quint16(1), quint16(96), quint16(199)}) {
        ByteImage a = randomImage(120, rows, rows);
        ByteImage b = a;
        one.binarize(a);
        two.binarize(b);
        QCOMPARE(b.width, a.width);
        QCOMPARE(b.height, a.height);
        QCOMPARE(b.data, a.data);
    }
}

void TestPreprocessor::otsuFrameWeighsTallImages()
{
    // A narrow, tall strip: half mid-grey, half light. The black frame added
    // for method 2 outweighs the strip itself and pulls the threshold below
    // both greys, so nothing is ink; plain Otsu separates the two greys.
    ByteImage strip(4, 1000);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 4; ++x)
            strip.data[y * 4 + x] = char(x < 2 ? 100 : 200);

    Preprocessor plain;
    ByteImage a = strip;
    plain.binarize(a);
    // Column 0 holds grey 100 and becomes ink, column 3 holds grey 200 and becomes background.
    QCOMPARE(uchar(a.data[0]), uchar(255));
    QCOMPARE(uchar(a.data[3]), uchar(0));

    Preprocessor framed;
    framed.onSetBinAlgo(2);
    ByteImage b = strip;
    framed.binarize(b);
    // The frame takes part only in choosing the threshold: the result must have the size of the
    // input, not that of a framed image.
    QCOMPARE(b.width, quint16(4));
    QCOMPARE(b.height, quint16(1000));
    QCOMPARE(b.data, QByteArray(4000, '\0'));
}

// On a uniform image each window mean equals the pixel, and ink must be more than 3 darker than
// the mean, so nothing qualifies. At this size the window is 256 x 128; with grey 255 its sum is
// 8355840, which also exercises large running sums.
void TestPreprocessor::boxMeanOnUniformImageIsEmpty()
{
    Preprocessor pre;
    pre.onSetBinAlgo(3);
    for (char grey : {char(0), char(128), char(255)}) {
        ByteImage image(2000, 1000);
        image.data.fill(grey);
        pre.binarize(image);
        QCOMPARE(image.data, QByteArray(2000 * 1000, '\0'));
    }
}

void TestPreprocessor::boxWindowExponent_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("exponent");
    // An eighth of the length, rounded up, is raised to a power of two, but not below 16: lengths
    // 1, 40 and 100 give 1, 5 and 13, and 128 gives exactly 16, so all four stay at exponent 4.
    QTest::newRow("1") << 1 << 4;
    QTest::newRow("40") << 40 << 4;
    QTest::newRow("100") << 100 << 4;
    QTest::newRow("128") << 128 << 4;
    QTest::newRow("129") << 129 << 5; // (129 + 7) / 8 = 17 needs 32
    // (1000 + 7) / 8 = 125 needs 128, exponent 7.
    QTest::newRow("1000") << 1000 << 7;
    QTest::newRow("2000") << 2000 << 8;
    // An eighth would be 8192, but the exponent stops at 8, a window of 256.
    QTest::newRow("65535") << 65535 << 8;
}

void TestPreprocessor::boxWindowExponent()
{
    QFETCH(int, length);
    QFETCH(int, exponent);
    QCOMPARE(Preprocessor::boxWindowExponent(length), exponent);
}

void TestPreprocessor::boxMeanMatchesDirectWindowSums_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("100 x 40, 16 x 16 window") << 100 << 40;
    QTest::newRow("single pixel") << 1 << 1;
    QTest::newRow("single row") << 57 << 1;
    // The 9 columns are narrower than the 16 pixel window, so each window reaches past an edge
    // horizontally and depends on clamping.
    QTest::newRow("window wider than image") << 9 << 150;
    QTest::newRow("32 x 16 window") << 200 << 90;
}

void TestPreprocessor::boxMeanMatchesDirectWindowSums()
{
    QFETCH(int, width);
    QFETCH(int, height);
    Preprocessor pre;
    pre.onSetBinAlgo(3);
    ByteImage image = randomImage(quint16(width), quint16(height), quint32(width * 1000 + height));
    // The reference has to be computed first, because binarize() overwrites the image.
    const QByteArray expected = boxMeanReference(image);
    pre.binarize(image);
    QCOMPARE(image.data, expected);
}

void TestPreprocessor::rotation_data()
{
    QTest::addColumn<uchar>("rotation");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("width");
    // The six letters are two rows, abc over def, so each target order can be read off by hand. A
    // clockwise turn puts the left column, read upwards, into the first row: da, eb, fc.
    QTest::newRow("none") << uchar(0) << QByteArray("abcdef") << 3;
    QTest::newRow("clockwise") << uchar(1) << QByteArray("daebfc") << 2;
    QTest::newRow("half turn") << uchar(2) << QByteArray("fedcba") << 3;
    QTest::newRow("counter-clockwise") << uchar(3) << QByteArray("cfbead") << 2;
}

void TestPreprocessor::rotation()
{
    QFETCH(uchar, rotation);
    QFETCH(QByteArray, expected);
    QFETCH(int, width);
    Preprocessor pre;
    // No thresholding and no inversion, so the letters pass through unchanged and only their order
    // can differ.
    pre.onSetBinAlgo(0);
    pre.onSetInvert(false);
    pre.onSetRotation(rotation);
    ByteImage image(3, 2, QByteArray("abcdef"));
    pre.preprocess(image);
    QCOMPARE(int(image.width), width);
    QCOMPARE(image.data, expected);
}

void TestPreprocessor::cropToSquare_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QPoint>("origin");
    // The surplus is split evenly: (640 - 480) / 2 = 80 columns go on each side, so the result
    // starts at column 80.
    QTest::newRow("landscape") << 640 << 480 << QPoint(80, 0);
    QTest::newRow("portrait") << 480 << 640 << QPoint(0, 80);
    QTest::newRow("square") << 300 << 300 << QPoint(0, 0);
    QTest::newRow("odd difference") << 101 << 100 << QPoint(0, 0);
}

void TestPreprocessor::cropToSquare()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QPoint, origin);
    Preprocessor pre;
    pre.onSetAutoThres(false);
    pre.onSetInvert(false);
    pre.onSetCropToRect(true);
    ByteImage image = randomImage(quint16(width), quint16(height), 7);
    const ByteImage raw = image;
    pre.preprocess(image);
    const int side = std::min(width, height);
    QCOMPARE(int(image.height), side);
    // An odd difference leaves the extra column (d is rounded down on both sides).
    const int newWidth = width - 2 * ((width - side) / 2);
    QCOMPARE(int(image.width), newWidth);
    // Samples a coarse grid instead of each pixel. On noise a wrong origin or row length would
    // still show up in these samples.
    for (int y = 0; y < image.height; y += 37)
        for (int x = 0; x < image.width; x += 41)
            QCOMPARE(image.data[y * newWidth + x], raw.data[(y + origin.y()) * width + x + origin.x()]);
}

void TestPreprocessor::marginsAfterSquareCrop()
{
    Preprocessor pre;
    pre.onSetAutoThres(false);
    pre.onSetInvert(false);
    pre.onSetRotation(1);
    pre.onSetCropToRect(true);
    pre.onSetCropping(1, 2, 3, 4);
    // 30 x 20 turns to 20 x 30, squares to 20 x 20 (rows 5..24), then loses the margins.
    ByteImage image = randomImage(30, 20, 3);
    ByteImage expected = image;
    expected.rotate90(false);
    // subImage() takes exclusive right and bottom limits. The margins 1, 2, 3, 4 are left, top,
    // right and bottom, giving columns 1..16 and rows 7..20, hence 16 x 14. Applying the margins
    // before the square crop would give a different region.
    expected = expected.subImage(1, 5 + 2, 20 - 3, 25 - 4);
    pre.preprocess(image);
    QCOMPARE(image.width, quint16(16));
    QCOMPARE(image.height, quint16(14));
    QCOMPARE(image.data, expected.data);
}

void TestPreprocessor::marginsLeavingNothingPassFrameUncropped()
{
    Preprocessor pre;
    pre.onSetBinAlgo(0);
    // The left and right margins of 10 use up all 20 columns. The crop must be refused as a whole
    // while the rest of the pipeline goes on: the frame is still inverted, 255 - 10 = 245, and
    // still counted.
    pre.onSetCropping(10, 0, 10, 0);
    ByteImage image(20, 5, QByteArray(100, char(10)));
    // Has to be registered before the call; QtTest fails the test if the message does not appear.
    QTest::ignoreMessage(QtCriticalMsg, "%%% ByteImage::crop: region out of range 10 0 10 0");
    pre.preprocess(image);
    QCOMPARE(image.width, quint16(20));
    QCOMPARE(image.data, QByteArray(100, char(245)));
    QCOMPARE(pre.frameCount(), 1);
}

void TestPreprocessor::withoutAutoThresFramesStayGrey()
{
    Preprocessor pre;
    pre.onSetAutoThres(false);
    QVERIFY(!pre.autoThres());
    ByteImage frame = printedFrame(64, 32);
    const ByteImage raw = frame;
    pre.preprocess(frame);
    // Inversion is on by default and works without thresholding, so each grey is mirrored.
    for (int i = 0; i < raw.data.size(); ++i)
        QCOMPARE(uchar(frame.data[i]), uchar(255 - uchar(raw.data[i])));

    pre.onSetInvert(false);
    // The first run changed the frame, so the second needs the raw one again.
    frame = raw;
    pre.preprocess(frame);
    QCOMPARE(frame.data, raw.data);
}

void TestPreprocessor::refusedSettingsKeepPreviousValues()
{
    Preprocessor pre;
    // The values set first differ from the defaults, so a refused call that fell back to a default
    // would be noticed as well as one that took the bad value.
    pre.onSetBinAlgo(0);
    pre.onSetInvert(false);
    pre.onSetRotation(2);
    QTest::ignoreMessage(QtWarningMsg, "Preprocessor::onSetBinAlgo: invalid option 5");
    pre.onSetBinAlgo(5);
    QTest::ignoreMessage(QtWarningMsg, "Preprocessor::onSetRotation: invalid option 4");
    pre.onSetRotation(4);
    // Still no binarisation and still the half turn.
    ByteImage image(3, 2, QByteArray("abcdef"));
    pre.preprocess(image);
    QCOMPARE(image.data, QByteArray("fedcba"));
}

void TestPreprocessor::frameCountAndReset()
{
    Preprocessor pre;
    QCOMPARE(pre.frameCount(), 0);
    for (int i = 0; i < 3; ++i) {
        ByteImage frame = printedFrame(32, 16);
        pre.preprocess(frame);
    }
    ByteImage frame = printedFrame(32, 16);
    // The count must stay at 3 even though a fourth frame was thresholded.
    pre.binarize(frame); // only the frame pipeline counts
    QCOMPARE(pre.frameCount(), 3);
    pre.resetStats();
    QCOMPARE(pre.frameCount(), 0);
}

void TestPreprocessor::onPreprocessEmitsProcessedCopy()
{
    Preprocessor pre;
    QSignalSpy spy(&pre, &Preprocessor::sigResult);
    const ByteImage raw = printedFrame(64, 32);
    ByteImage direct = raw;
    // A second instance with the same default settings supplies the expected bytes, so this test
    // depends only on the slot agreeing with preprocess().
    Preprocessor reference;
    reference.preprocess(direct);

    pre.onPreprocess(raw);
    QCOMPARE(spy.count(), 1);
    const ByteImage result = spy.at(0).at(0).value<ByteImage>();
    QCOMPARE(result.data, direct.data);
    // The slot works on its own copy, so the sender's frame must still equal a freshly drawn one.
    QCOMPARE(raw.data, printedFrame(64, 32).data);
    QCOMPARE(pre.frameCount(), 1);
}

void TestPreprocessor::emptyImagePassesThrough()
{
    // With no pixels there is no histogram, window or centre to compute, so each method must cope
    // with zero width and height, here with rotation and square crop switched on as well.
    for (uchar algo = 0; algo <= 4; ++algo) {
        Preprocessor pre;
        pre.onSetBinAlgo(algo);
        pre.onSetRotation(1);
        pre.onSetCropToRect(true);
        ByteImage image;
        pre.preprocess(image);
        QVERIFY(image.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestPreprocessor)
#include "tst_preprocessor.moc"
