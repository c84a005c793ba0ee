#include "imaging/Stitcher.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

namespace {

// A binary band of random "print" (ink 255 on 0) that frames are cut from, so
// that the true displacement between two frames is known exactly.
cv::Mat makeBand(int width, int height, quint64 seed)
{
    cv::Mat band = cv::Mat::zeros(height, width, CV_8UC1);
    cv::RNG rng(seed);
    for (int i = 0; i < width / 4; ++i) {
        const int w = rng.uniform(2, 9);
        const int h = rng.uniform(3, 15);
        const cv::Point p(rng.uniform(0, width - w), rng.uniform(0, height - h));
        cv::rectangle(band, cv::Rect(p.x, p.y, w, h), cv::Scalar(255), cv::FILLED);
    }
    return band;
}

ByteImage frameAt(const cv::Mat& band, int x, int y, int w, int h)
{
    return ByteImage(band(cv::Rect(x, y, w, h)), true);
}

// Random print, then `run` copies of one glyph at a fixed pitch (a reference
// padded with zeros), then random print again.
cv::Mat makeBandWithRun(int margin, int run, int pitch, int height)
{
    cv::Mat band = makeBand(2 * margin + run * pitch, height, 31);
    band.colRange(margin, margin + run * pitch).setTo(0);
    for (int i = 0; i < run; ++i) {
        const int x = margin + i * pitch;
        cv::ellipse(band, cv::Point(x + pitch / 2, height / 2), cv::Size(pitch / 3, height / 3), 0, 0, 360,
                    cv::Scalar(255), 3);
    }
    return band;
}

// The same run as a picture shows it: every glyph carries its own few specks
// of noise, so copies of the glyph differ in a handful of pixels.
cv::Mat withSpecks(cv::Mat band, int margin, int run, int pitch, quint64 seed)
{
    cv::RNG rng(seed);
    for (int i = 0; i < run * pitch / 6; ++i)
        band.at<uchar>(rng.uniform(0, band.rows), margin + rng.uniform(0, run * pitch)) ^= 255;
    return band;
}

// Frame positions of a hand that speeds up smoothly from `first` by `more`
// pixels a frame, up to `fastest`.
QList<int> sweepPositions(int bandWidth, int frameWidth, int first, int more, int fastest)
{
    QList<int> xs{0};
    for (int step = first; xs.last() + step + frameWidth <= bandWidth; step = std::min(fastest, step + more))
        xs.append(xs.last() + step);
    return xs;
}

// The frames of a level sweep over the band at the positions `xs`, in the
// order of the sweep's direction.
QList<ByteImage> sweepFrames(const cv::Mat& band, const QList<int>& xs, int w, bool forward)
{
    QList<ByteImage> frames;
    for (int x : xs) {
        if (forward)
            frames.append(frameAt(band, x, 0, w, band.rows));
        else
            frames.prepend(frameAt(band, x, 0, w, band.rows));
    }
    return frames;
}

ByteImage noiseFrame(int w, int h, quint64 seed)
{
    cv::Mat noise(h, w, CV_8UC1);
    cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0, 2);
    return ByteImage(noise * 255, true);
}

cv::Mat toMat(const ByteImage& image)
{
    cv::Mat m;
    image.copyTo(m);
    return m;
}

ByteImage stitch(Stitcher& s, const QList<ByteImage>& frames, bool* ok)
{
    s.start();
    for (const ByteImage& f : frames)
        s.addImage(f);
    *ok = s.finish();
    return s.preview();
}

// Whether the frames stitch to the first `width` columns of the band, the
// right way round and with nothing lost or doubled.
bool stitchesBand(const QList<ByteImage>& frames, const cv::Mat& band, int width)
{
    Stitcher s;
    s.setOverlap(200, 50);
    bool ok = false;
    const ByteImage result = stitch(s, frames, &ok);
    if (!ok || result.width != width) {
        qWarning() << "stitched" << ok << "to a width of" << result.width << "instead of" << width;
        return false;
    }
    // A level sweep is padded by half its height above and below, as one frame is.
    const int pad = band.rows / 2;
    return cv::countNonZero(toMat(result).rowRange(pad, pad + band.rows) != band.colRange(0, width)) == 0;
}

QStringList g_warnings;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        g_warnings << msg;
}

} // namespace

class TestStitcher : public QObject
{
    Q_OBJECT
private slots:
    void correlateFindsDisplacement_data();
    void correlateFindsDisplacement();
    void correlateRefusesUnequalSizes();
    void correlateKeepsNothingStaleBetweenPairs();
    void xorCheckOverridesSmallestDifference();
    void singleFrameIsPadded();
    void identicalFramesAddNoWidth();
    void directionGivesSameOrientation_data();
    void directionGivesSameOrientation();
    void runOfEqualGlyphsKeepsItsLength_data();
    void runOfEqualGlyphsKeepsItsLength();
    void unevenStepsInARunKeepTheirLength_data();
    void unevenStepsInARunKeepTheirLength();
    void blankFramesAtEndsAreLeftOut_data();
    void blankFramesAtEndsAreLeftOut();
    void handAtRestAddsNoFrame();
    void straighteningKeepsThinStrokes();
    void canvasLimits_data();
    void canvasLimits();
    void framesBeyondCanvasEndScan_data();
    void framesBeyondCanvasEndScan();
    void scanEndsOnceNoCanvasFits();
    void framesOutsideScanAreIgnored();
    void algorithmNames();
};

void TestStitcher::correlateFindsDisplacement_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("overlapH");
    QTest::newRow("right") << 23 << 0 << 200;
    QTest::newRow("right with drift down") << 31 << 4 << 200;
    QTest::newRow("left with drift up") << -40 << -3 << 200;
    QTest::newRow("window wider than frame") << 70 << 2 << 5000;
}

void TestStitcher::correlateFindsDisplacement()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, overlapH);
    const cv::Mat band = makeBand(400, 80, 7);
    const int w = 120, h = 48;
    const cv::Mat prev = band(cv::Rect(100, 15, w, h)).clone();
    const cv::Mat cur = band(cv::Rect(100 + dx, 15 + dy, w, h)).clone();
    Stitcher s;
    s.setOverlap(quint16(overlapH), 10);
    const PairShift shift = s.correlate(prev, cur);
    if (dx >= 0) {
        QCOMPARE(shift.dxRight, dx);
        QCOMPARE(shift.dyRight, dy);
        QVERIFY(shift.scoreRight >= shift.scoreLeft);
    } else {
        QCOMPARE(shift.dxLeft, dx);
        QCOMPARE(shift.dyLeft, dy);
        QVERIFY(shift.scoreLeft > shift.scoreRight);
    }
}

void TestStitcher::correlateRefusesUnequalSizes()
{
    Stitcher s;
    QTest::ignoreMessage(QtCriticalMsg, "%%% Stitcher::correlate error: images don't have equal size");
    const PairShift shift = s.correlate(cv::Mat::zeros(10, 20, CV_8UC1), cv::Mat::zeros(10, 21, CV_8UC1));
    QCOMPARE(shift.dxRight, 0);
    QCOMPARE(shift.dxLeft, 0);
    QCOMPARE(shift.scoreRight, 0.0f);
}

// One stitcher matches a chain of pairs as a sweep and the next scans do:
// the newest frame again as the previous one, an older frame, frames of
// another size, another search window. Each pair must match as it does on a
// stitcher that has matched nothing before, at its true displacement.
void TestStitcher::correlateKeepsNothingStaleBetweenPairs()
{
    // prevX < 0: the previous frame is the last pair's new frame itself.
    struct Step
    {
        int prevX, curX, w, h, overlapH, overlapV;
    };
    const cv::Mat band = makeBand(600, 80, 11);
    auto frame = [&](int x, int w, int h) { return band(cv::Rect(x, 10, w, h)).clone(); };
    Stitcher s;
    cv::Mat lastCur;
    int lastX = 0;
    for (const Step& step :
         {Step{100, 130, 120, 48, 200, 10}, Step{-1, 170, 120, 48, 200, 10}, Step{100, 180, 120, 48, 200, 10},
          Step{200, 150, 160, 40, 200, 10}, Step{-1, 190, 160, 40, 60, 4}}) {
        const int prevX = step.prevX < 0 ? lastX : step.prevX;
        const cv::Mat prev = step.prevX < 0 ? lastCur : frame(prevX, step.w, step.h);
        const cv::Mat cur = frame(step.curX, step.w, step.h);
        s.setOverlap(quint16(step.overlapH), quint16(step.overlapV));
        const PairShift shift = s.correlate(prev, cur);
        Stitcher fresh;
        fresh.setOverlap(quint16(step.overlapH), quint16(step.overlapV));
        const PairShift expected = fresh.correlate(prev.clone(), cur.clone());
        const int dx = step.curX - prevX;
        QCOMPARE(dx >= 0 ? shift.dxRight : shift.dxLeft, dx);
        QCOMPARE(shift.dxRight, expected.dxRight);
        QCOMPARE(shift.dxLeft, expected.dxLeft);
        QCOMPARE(shift.dyRight, expected.dyRight);
        QCOMPARE(shift.dyLeft, expected.dyLeft);
        QCOMPARE(shift.scoreRight, expected.scoreRight);
        QCOMPARE(shift.scoreLeft, expected.scoreLeft);
        lastCur = cur;
        lastX = step.curX;
    }
}

// The true displacement brings in a wide block of new ink that lies over the
// zero padding, so its squared difference is worse than that of a wrong,
// half-matching position; only the XOR check of several candidates finds it.
void TestStitcher::xorCheckOverridesSmallestDifference()
{
    const int w = 64, h = 32, trueDx = 40;
    cv::RNG rng(3);
    cv::Mat prev(h, w, CV_8UC1), noise(h, w, CV_8UC1);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 2);
    prev = noise * 255;
    cv::Mat cur(h, w, CV_8UC1, cv::Scalar(255));
    prev.colRange(trueDx, w).copyTo(cur.colRange(0, w - trueDx));

    Stitcher s;
    s.setOverlap(64, 4);
    QCOMPARE(s.correlate(prev, cur).dxRight, trueDx);
    s.setMaxTrials(1);
    QVERIFY(s.correlate(prev, cur).dxRight < trueDx / 2);
}

void TestStitcher::singleFrameIsPadded()
{
    const cv::Mat band = makeBand(200, 60, 11);
    const ByteImage frame = frameAt(band, 10, 5, 120, 40);
    Stitcher s;
    bool ok = false;
    const ByteImage result = stitch(s, {frame}, &ok);
    QVERIFY(ok);
    QCOMPARE(int(result.width), 120);
    QCOMPARE(int(result.height), 40 + 2 * 20);
    const cv::Mat m = toMat(result);
    QCOMPARE(cv::countNonZero(m.rowRange(0, 20)), 0);
    QCOMPARE(cv::countNonZero(m.rowRange(60, 80)), 0);
    QCOMPARE(cv::countNonZero(m.rowRange(20, 60) != toMat(frame)), 0);
    QVERIFY(!s.isCollecting());
}

void TestStitcher::identicalFramesAddNoWidth()
{
    const cv::Mat band = makeBand(200, 60, 12);
    const ByteImage frame = frameAt(band, 30, 5, 120, 40);
    Stitcher s;
    s.setOverlap(200, 50);
    const PairShift shift = s.correlate(toMat(frame), toMat(frame));
    QCOMPARE(shift.dxRight, 0);
    QCOMPARE(shift.dxLeft, 0);
    bool ok = false;
    const ByteImage result = stitch(s, {frame, frame, frame}, &ok);
    QVERIFY(ok);
    QCOMPARE(int(result.width), 120);
}

void TestStitcher::directionGivesSameOrientation_data()
{
    QTest::addColumn<QList<int>>("xs");
    QTest::newRow("eleven frames") << QList<int>{0, 37, 70, 112, 150, 199, 240, 281, 330, 371, 400};
    QTest::newRow("two frames") << QList<int>{0, 64};
    QTest::newRow("four frames") << QList<int>{0, 50, 90, 150};
}

// Pulling the scanner the other way round gives the same picture, the right
// way round, with the frames' content in it.
void TestStitcher::directionGivesSameOrientation()
{
    const int w = 120, h = 40;
    const cv::Mat band = makeBand(520, h, 21);
    QFETCH(QList<int>, xs);
    QList<ByteImage> forward, backward;
    for (int x : xs) {
        forward.append(frameAt(band, x, 0, w, h));
        backward.prepend(frameAt(band, x, 0, w, h));
    }
    Stitcher s;
    s.setOverlap(200, 50);
    bool ok = false;
    const ByteImage ltr = stitch(s, forward, &ok);
    QVERIFY(ok);
    const ByteImage rtl = stitch(s, backward, &ok);
    QVERIFY(ok);

    const int expectedWidth = xs.last() + w;
    QCOMPARE(int(ltr.width), expectedWidth);
    QCOMPARE(int(rtl.width), expectedWidth);
    QCOMPARE(int(ltr.height), h + 2 * (h / 2));
    QVERIFY(ltr.data == rtl.data);
    const cv::Mat m = toMat(ltr);
    QCOMPARE(cv::countNonZero(m.rowRange(0, h / 2)), 0);
    QCOMPARE(cv::countNonZero(m.rowRange(h / 2, h / 2 + h) != band(cv::Rect(0, 0, expectedWidth, h))), 0);
    QCOMPARE(cv::countNonZero(m.rowRange(h / 2 + h, m.rows)), 0);
}

void TestStitcher::runOfEqualGlyphsKeepsItsLength_data()
{
    QTest::addColumn<bool>("forward");
    QTest::newRow("left to right") << true;
    QTest::newRow("right to left") << false;
}

// Inside the run, displacements a glyph pitch apart match equally well; only
// the hand's smooth motion tells them apart, and the canvas must come out as
// long as the sweep, with every glyph in it.
void TestStitcher::runOfEqualGlyphsKeepsItsLength()
{
    QFETCH(bool, forward);
    const int w = 120, h = 40;
    const cv::Mat band = makeBandWithRun(200, 24, 18, h);
    const QList<int> xs = sweepPositions(band.cols, w, 40, 3, 75);
    QVERIFY(stitchesBand(sweepFrames(band, xs, w, forward), band, xs.last() + w));
}

void TestStitcher::unevenStepsInARunKeepTheirLength_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<bool>("forward");
    // Steps of 25-50 % of the frame, each drawn on its own: a pitch (18 px)
    // longer or shorter than the steps around it.
    const QList<int> jumps{48, 30, 52, 33, 56, 36, 54, 31, 49, 35, 57, 32, 50};
    const QList<int> dips{50, 52, 33, 51, 54, 35, 53, 50, 32, 52, 55, 34, 51};
    QTest::newRow("jumps, left to right") << jumps << true;
    QTest::newRow("jumps, right to left") << jumps << false;
    QTest::newRow("dips, left to right") << dips << true;
    QTest::newRow("dips, right to left") << dips << false;
}

// A step that differs from its neighbours by a glyph pitch is still the
// step the overlap shows best: a smoother shift a pitch off lays each glyph
// over the next one, whose specks differ, and must not win for its smoothness.
void TestStitcher::unevenStepsInARunKeepTheirLength()
{
    QFETCH(QList<int>, steps);
    QFETCH(bool, forward);
    const int w = 120, h = 40, margin = 120, run = 30, pitch = 18;
    const cv::Mat band = withSpecks(makeBandWithRun(margin, run, pitch, h), margin, run, pitch, 7);
    QList<int> xs{0};
    for (int step : steps)
        xs.append(xs.last() + step);
    QVERIFY(xs.last() + w <= band.cols);
    QVERIFY(stitchesBand(sweepFrames(band, xs, w, forward), band, xs.last() + w));
}

void TestStitcher::blankFramesAtEndsAreLeftOut_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("noisy");
    QTest::newRow("noise, left to right") << true << true;
    QTest::newRow("noise, right to left") << false << true;
    QTest::newRow("clean paper") << true << false;
}

// Blank paper before and after the line, binarised by the device into sensor
// noise (or clean), matches any displacement: it must neither move the line
// nor add columns of noise to the canvas.
void TestStitcher::blankFramesAtEndsAreLeftOut()
{
    QFETCH(bool, forward);
    QFETCH(bool, noisy);
    const int w = 120, h = 40;
    const cv::Mat band = makeBand(520, h, 41);
    const QList<int> xs{0, 50, 95, 150, 200, 260, 310, 360, 400};
    auto blank = [&](quint64 seed) { return noisy ? noiseFrame(w, h, seed) : ByteImage(w, h); };
    QList<ByteImage> frames{blank(1), blank(2)};
    for (int i = 0; i < xs.size(); ++i)
        frames.append(frameAt(band, forward ? xs[i] : xs[xs.size() - 1 - i], 0, w, h));
    frames << blank(3) << blank(4) << blank(5);
    QVERIFY(stitchesBand(frames, band, xs.last() + w));
}

// A sweep that drifts down is straightened; small print has strokes one pixel
// wide, and every ink pixel pasted must still be there afterwards.
void TestStitcher::straighteningKeepsThinStrokes()
{
    const int w = 120, h = 40, step = 45;
    cv::Mat band = cv::Mat::zeros(h + 30, 700, CV_8UC1);
    cv::RNG rng(7);
    for (int x = 4; x < band.cols - 12; x += rng.uniform(5, 12)) {
        const int top = rng.uniform(18, 26);
        cv::line(band, cv::Point(x, top), cv::Point(x + rng.uniform(0, 8), top + 20), cv::Scalar(255), 1);
    }
    QList<ByteImage> frames;
    int pasted = 0;
    for (int k = 0; k * step + w <= band.cols; ++k) {
        const cv::Mat frame = band(cv::Rect(k * step, 2 + 2 * k, w, h));
        frames.append(ByteImage(frame, true));
        pasted += cv::countNonZero(k == 0 ? frame : frame.colRange(w - step, w));
    }
    Stitcher s;
    s.setOverlap(200, 50);
    bool ok = false;
    const ByteImage result = stitch(s, frames, &ok);
    QVERIFY(ok);
    QCOMPARE(int(result.width), (frames.size() - 1) * step + w);
    QCOMPARE(cv::countNonZero(toMat(result)), pasted);
}

// A hand that stops for a while sends the same picture again and again;
// those frames are not kept, so a pause costs no memory and no width.
void TestStitcher::handAtRestAddsNoFrame()
{
    const int w = 120, h = 40;
    const cv::Mat band = makeBand(400, h, 51);
    QList<ByteImage> frames{frameAt(band, 0, 0, w, h), frameAt(band, 60, 0, w, h)};
    for (int i = 0; i < 50; ++i)
        frames.append(frameAt(band, 120, 0, w, h));
    frames.append(frameAt(band, 180, 0, w, h));
    Stitcher s;
    s.setOverlap(200, 50);
    bool ok = false;
    stitch(s, frames, &ok);
    QVERIFY(ok);
    QCOMPARE(int(s.lastSteps().size()), 4);
    QCOMPARE(int(s.preview().width), 180 + w);
}

void TestStitcher::canvasLimits_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("4000 x 1000") << 4000 << 1000 << true;
    QTest::newRow("4001 columns") << 4001 << 20 << false;
    QTest::newRow("1001 rows") << 20 << 1001 << false;
}

void TestStitcher::canvasLimits()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, accepted);
    Stitcher s;
    bool ok = false;
    const ByteImage result = stitch(s, {ByteImage(quint16(width), quint16(height))}, &ok);
    QCOMPARE(ok, accepted);
    QVERIFY(!s.isCollecting());
    if (accepted)
        QCOMPARE(int(result.width), width);
}

void TestStitcher::framesBeyondCanvasEndScan_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("4001 columns") << 4001 << 20;
    QTest::newRow("1001 rows") << 20 << 1001;
    QTest::newRow("canvas turned a quarter") << 1000 << 4000;
}

// Such a frame is refused on arrival, not kept and matched until the scan ends.
void TestStitcher::framesBeyondCanvasEndScan()
{
    QFETCH(int, width);
    QFETCH(int, height);
    Stitcher s;
    s.start();
    QVERIFY(!s.addImage(ByteImage(20, 20)));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% Stitcher: frame refused, scan dropped"));
    QVERIFY(!s.addImage(ByteImage(quint16(width), quint16(height))));
    QVERIFY(!s.isCollecting());
    QVERIFY(!s.finish());
}

void TestStitcher::scanEndsOnceNoCanvasFits()
{
    // Stripes with a period of twice the step match the step both to the
    // right and to the left, so either direction's canvas grows by the step.
    constexpr int kStep = 100;
    constexpr int kFrameWidth = 3900;
    cv::Mat band = cv::Mat::zeros(20, kFrameWidth + 3 * kStep, CV_8UC1);
    for (int x = 0; x < band.cols; x += 2 * kStep)
        band.colRange(x, std::min(band.cols, x + kStep)).setTo(255);
    Stitcher s;
    s.setOverlap(200, 50);
    s.start();
    s.addImage(frameAt(band, 0, 0, kFrameWidth, 20));
    s.addImage(frameAt(band, kStep, 0, kFrameWidth, 20));
    QVERIFY(s.isCollecting()); // 4000 columns still fit
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% Stitcher: canvas of 4100 x 20 or 4100 x 20 exceeds"));
    s.addImage(frameAt(band, 2 * kStep, 0, kFrameWidth, 20));
    QVERIFY(!s.isCollecting());
    QVERIFY(!s.finish());
}

void TestStitcher::framesOutsideScanAreIgnored()
{
    Stitcher s;
    QVERIFY(!s.addImage(ByteImage(20, 20)));
    QVERIFY(!s.finish());
    s.start();
    QVERIFY(!s.finish());
    QVERIFY(!s.isCollecting());

    s.start();
    s.addImage(ByteImage(20, 20));
    s.abort();
    QVERIFY(!s.finish());
}

void TestStitcher::algorithmNames()
{
    Stitcher s;
    g_warnings.clear();
    QtMessageHandler old = qInstallMessageHandler(captureWarnings);
    s.setAlgorithm("Default");
    const QStringList afterDefault = g_warnings;
    s.setAlgorithm("Panorama");
    qInstallMessageHandler(old);
    QVERIFY(afterDefault.isEmpty());
    QCOMPARE(g_warnings, QStringList{"!!! Stitcher: unknown algorithm \"Panorama\" using Default instead"});
    QCOMPARE(int(s.algorithm()), 0);
}

QTEST_GUILESS_MAIN(TestStitcher)
#include "tst_stitcher.moc"
