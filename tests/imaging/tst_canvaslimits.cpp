// The two size bounds, decided from a picture's header before it is decoded.

#include "imaging/CanvasLimits.h"

#include "support/HostileFrames.h"

#include <QtTest>

using CanvasLimits::Bound;
using CanvasLimits::PictureStatus;

// Lets a Bound travel through a QVariant, which the "bound" column and its QFETCH need.
Q_DECLARE_METATYPE(CanvasLimits::Bound)

class TestCanvasLimits : public QObject
{
    Q_OBJECT
private slots:
    void boundsFromTheHeader_data();
    void boundsFromTheHeader();
};

void TestCanvasLimits::boundsFromTheHeader_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<Bound>("bound");
    QTest::addColumn<QString>("refusal"); // empty: within the bound
    // %1 and %2 stay open here; the test fills in each row's width and height and expects the same
    // words in the log and in the reason, so a change of wording must be made here too.
    const QString beyondBudget = "%1 x %2 pixels exceed the picture limit of 10000 pixels a side and 40 megapixels";
    const QString beyondCanvas = "%1 x %2 pixels exceed the canvas of 4000 x 1000";
    QTest::newRow("A4 page at 300 dpi") << 2480 << 3508 << Bound::Picture << QString();
    QTest::newRow("phone photo") << 4000 << 3000 << Bound::Picture << QString();
    // Exactly on both limits, 10000 x 4000 = 40,000,000 pixels: the bounds are inclusive.
    QTest::newRow("the longest side") << 10000 << 4000 << Bound::Picture << QString();
    // Only about one megapixel, so the side alone refuses it.
    QTest::newRow("a side too long") << 10001 << 100 << Bound::Picture << beyondBudget;
    // 6400 x 6251 = 40,006,400 pixels, just over the budget though both sides are far below 10000.
    QTest::newRow("sides within, pixels not") << 6400 << 6251 << Bound::Picture << beyondBudget;
    QTest::newRow("20000 x 20000") << 20000 << 20000 << Bound::Picture << beyondBudget;
    // Frames to stitch keep the canvas.
    QTest::newRow("frame filling the canvas") << 4000 << 1000 << Bound::Canvas << QString();
    QTest::newRow("frame turned a quarter") << 1000 << 4000 << Bound::Canvas << QString();
    QTest::newRow("frame one column wider") << 4001 << 1000 << Bound::Canvas << beyondCanvas;
    // Passes as a picture above, but its shorter side, 2480, is over 1000, so turning it does not
    // help.
    QTest::newRow("A4 page as a frame") << 2480 << 3508 << Bound::Canvas << beyondCanvas;
}

void TestCanvasLimits::boundsFromTheHeader()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(Bound, bound);
    QFETCH(QString, refusal);
    // An 8 x 8 picture whose header claims the size: within the bound it is
    // decoded (and its data found short), beyond it never.
    QBuffer file;
    file.setData(HostileFrames::pngClaiming(quint32(width), quint32(height)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Must be announced before the read; the test also fails if the message never comes.
    if (!refusal.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable("%%% Picture refused: \"" + refusal.arg(width).arg(height) + '"'));
    QImage picture;
    QSize declared;
    QString reason;
    const PictureStatus status = CanvasLimits::readPicture(&file, picture, &declared, &reason, bound);
    // The claimed size is reported for a refused picture too.
    QCOMPARE(declared, QSize(width, height));
    // Compares only whether it was TooLarge, since a size within the bound still ends in a picture
    // with too little data.
    QCOMPARE(status == PictureStatus::TooLarge, !refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QCOMPARE(reason, refusal.arg(width).arg(height));
        QVERIFY(picture.isNull());
    }
}

QTEST_GUILESS_MAIN(TestCanvasLimits)
#include "tst_canvaslimits.moc"
