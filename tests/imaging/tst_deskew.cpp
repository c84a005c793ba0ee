/*
 * Checks tilt measurement, straightening and line finding on small pictures with ink 255 on 0. The
 * pictures are built in memory, by hand or by the text fixture at a known tilt, so each result has
 * an exact truth to meet. Positive tilts fall and negative ones rise. The straightening test
 * measures its result with skewAngleDeg again, so read its failures only once tiltIsMeasured
 * passes.
 */
#include "imaging/Deskew.h"

#include "support/TextPicture.h"

#include <QtTest>

namespace {

const char kLine[] = "IBAN CH93 0076 2011 6238 5295 7";

int inkCount(const ByteImage& image)
{
    return int(image.data.count(char(255)));
}

} // namespace

class TestDeskew : public QObject
{
    Q_OBJECT
private slots:
    void tiltIsMeasured_data();
    void tiltIsMeasured();
    void straightenedLineIsLevelAndWhole();
    void cutWithoutDirectionIsLeftAlone_data();
    void cutWithoutDirectionIsLeftAlone();
    void linesOfInkAreBanded_data();
    void linesOfInkAreBanded();
};

void TestDeskew::tiltIsMeasured_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<double>("tilt");
    QTest::newRow("level") << 24 << 0.0;
    QTest::newRow("small print, slight rise") << 18 << -0.6;
    QTest::newRow("small print, steep fall") << 18 << 2.5;
    QTest::newRow("large print, rise") << 40 << -1.5;
    QTest::newRow("at the search's edge") << 24 << -3.9;
}

void TestDeskew::tiltIsMeasured()
{
    QFETCH(int, pixelSize);
    QFETCH(double, tilt);
    // The canvas grows with the print, 432 x 72 px at 18 px and 960 x 160 at 40, so every row
    // shows the line in the same proportions.
    const ByteImage ink = fixtures::inkPicture(kLine, pixelSize, tilt, 24 * pixelSize, 4 * pixelSize);
    QVERIFY2(qAbs(skewAngleDeg(ink) - tilt) <= 0.15, qPrintable(QString::number(skewAngleDeg(ink))));
}

void TestDeskew::straightenedLineIsLevelAndWhole()
{
    // A 2-degree tilt over 480 px moves the line's ends 17 px apart, most of
    // a glyph's height: the straightened cut must hold both ends.
    const ByteImage ink = fixtures::inkPicture(kLine, 22, 2.0, 480, 40);
    double angle = 0;
    const ByteImage level = deskewed(ink, 0.15, &angle);
    QVERIFY(qAbs(angle - 2.0) <= 0.15);
    QCOMPARE(level.width, ink.width);
    QVERIFY(level.height > ink.height);
    // Tighter than the 0.15 degrees passed to deskewed: what remains must lie below the tilt that
    // would trigger another turn.
    QVERIFY(qAbs(skewAngleDeg(level)) <= 0.1);
    // Turning resamples the glyph edges, so a tenth of the ink may go; a cut-off line end would
    // cost more.
    QVERIFY(inkCount(level) > inkCount(ink) * 9 / 10);
    // Only 0 and 255 may occur. A grey pixel from interpolation would be in neither count and
    // break the sum.
    QVERIFY(level.data.count(char(0)) + inkCount(level) == level.data.size());
}

void TestDeskew::cutWithoutDirectionIsLeftAlone_data()
{
    QTest::addColumn<ByteImage>("cut");
    QTest::newRow("empty") << ByteImage();
    QTest::newRow("blank") << ByteImage(200, 40);
    ByteImage square(60, 60);
    // Rows are stored without padding, so row y starts at y * 60; this inks columns 20 to 39 of
    // rows 20 to 39.
    for (int y = 20; y < 40; ++y)
        square.data.replace(y * 60 + 20, 20, QByteArray(20, char(255)));
    QTest::newRow("a square blob") << square;
    QTest::newRow("level line under the threshold") << fixtures::inkPicture(kLine, 24, 0.1, 576, 96);
    // The size promises 5000 bytes but the buffer holds 10, so trusting width and height would
    // read past its end.
    ByteImage truncated;
    truncated.width = 100;
    truncated.height = 50;
    truncated.data = QByteArray(10, char(255));
    QTest::newRow("buffer shorter than its size") << truncated;
}

void TestDeskew::cutWithoutDirectionIsLeftAlone()
{
    QFETCH(ByteImage, cut);
    const ByteImage out = deskewed(cut, 0.15);
    QCOMPARE(out.width, cut.width);
    QCOMPARE(out.height, cut.height);
    QCOMPARE(out.data, cut.data);
}

// Rows of ink drawn as bars, [top, bottom] each, on a 100 px wide cut.
ByteImage bars(int height, const QList<QPair<int, int>>& rows)
{
    ByteImage image(100, quint16(height));
    for (const auto& r : rows) {
        for (int y = r.first; y <= r.second; ++y)
            image.data.replace(y * 100 + 10, 80, QByteArray(80, char(255)));
    }
    return image;
}

using Rows = QList<QPair<int, int>>;

// Each expected band is the ink widened by 3 rows on both sides and held inside the cut: ink 5 to
// 14 becomes 2 to 17, while 0 to 19 in a 20-row cut stays as it is. Both ends are inclusive.
void TestDeskew::linesOfInkAreBanded_data()
{
    QTest::addColumn<ByteImage>("cut");
    QTest::addColumn<Rows>("lines");
    QTest::newRow("blank") << ByteImage(100, 40) << Rows{};
    QTest::newRow("two lines") << bars(60, {{5, 14}, {30, 49}}) << Rows{{2, 17}, {27, 52}};
    // Rows 12 and 13 are empty, yet both pieces form one band, 10 - 3 to 25 + 3.
    QTest::newRow("accent gap stays in the line") << bars(40, {{10, 11}, {14, 25}}) << Rows{{7, 28}};
    QTest::newRow("margins end at the edges") << bars(20, {{0, 19}}) << Rows{{0, 19}};
    QTest::newRow("a rule too low for glyphs") << bars(40, {{5, 6}, {20, 29}}) << Rows{{17, 32}};
    ByteImage specks(100, 30);
    for (int y = 0; y < 30; ++y)
        specks.data[y * 100 + 50] = char(255);
    QTest::newRow("one speck a row is noise") << specks << Rows{};
}

void TestDeskew::linesOfInkAreBanded()
{
    QFETCH(ByteImage, cut);
    QFETCH(Rows, lines);
    QCOMPARE(textLineRows(cut), lines);
}

QTEST_MAIN(TestDeskew)
#include "tst_deskew.moc"
