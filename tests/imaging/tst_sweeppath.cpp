#include "imaging/SweepPath.h"

#include <QtTest>

// Needed because the tables carry this type through QVariant; it has to stand before the first
// addColumn or QFETCH that uses it.
Q_DECLARE_METATYPE(std::vector<PairCandidates>)

namespace {

PairCandidates pair(std::vector<ShiftCandidate> candidates, bool informative = true)
{
    return {std::move(candidates), informative};
}

} // namespace

class TestSweepPath : public QObject
{
    Q_OBJECT
private slots:
    void choosesAlongTheMotion_data();
    void choosesAlongTheMotion();
    void informativeNeedsInkAndAMatch_data();
    void informativeNeedsInkAndAMatch();
};

void TestSweepPath::choosesAlongTheMotion_data()
{
    QTest::addColumn<std::vector<PairCandidates>>("pairs");
    QTest::addColumn<QList<int>>("dx");
    QTest::addColumn<QList<int>>("dy");

    // In a run of equal glyphs the displacement a pitch (20 px) shorter
    // matches a little better; the motion says otherwise.
    QTest::newRow("run of equal glyphs") << std::vector<PairCandidates>{pair({{60, 1, 0.05f}, {80, 0, 0.30f}}),
                                                                        pair({{44, 1, 0.06f}, {64, 1, 0.07f}}),
                                                                        pair({{47, 0, 0.05f}, {67, 1, 0.06f}}),
                                                                        pair({{70, 1, 0.05f}, {90, 2, 0.40f}})}
                                         << QList<int>{60, 64, 67, 70} << QList<int>{1, 1, 1, 1};
    // Frames cut from one picture agree to about 0.01 at the true shift; a
    // candidate a pitch (31 px) shorter that is half as bad again shows other
    // paper, however much smoother its steps would be.
    QTest::newRow("one picture, uneven steps in a run")
        << std::vector<PairCandidates>{pair({{121, 0, 0.016f}, {90, 0, 0.044f}}),
                                       pair({{81, 0, 0.0141f}, {112, 0, 0.0216f}}),
                                       pair({{113, 0, 0.0134f}, {82, 0, 0.042f}}),
                                       pair({{82, 0, 0.0159f}, {113, 0, 0.246f}})}
        << QList<int>{121, 81, 113, 82} << QList<int>{0, 0, 0, 0};
    // A much better match wins over a smooth but wrong one.
    QTest::newRow("a clear match wins") << std::vector<PairCandidates>{pair({{60, 0, 0.05f}}),
                                                                       pair({{100, 0, 0.04f}, {62, 0, 0.60f}}),
                                                                       pair({{64, 0, 0.05f}})}
                                        << QList<int>{60, 100, 64} << QList<int>{0, 0, 0};
    // Blank pairs between and at both ends take their neighbours' motion
    // and no vertical step.
    QTest::newRow("blank pairs interpolated")
        << std::vector<PairCandidates>{pair({{7, 9, 0.5f}}, false), pair({{40, 2, 0.05f}}),
                                       pair({{150, -30, 0.5f}}, false), pair({{60, 1, 0.05f}}),
                                       pair({{3, 12, 0.5f}}, false)}
        << QList<int>{40, 40, 50, 60, 60} << QList<int>{0, 2, 0, 1, 0};
    QTest::newRow("nothing informative keeps each best")
        << std::vector<PairCandidates>{pair({{7, 9, 0.5f}, {30, 0, 0.6f}}, false), pair({{-5, 1, 0.5f}}, false)}
        << QList<int>{7, -5} << QList<int>{9, 1};
    QTest::newRow("no pairs") << std::vector<PairCandidates>{} << QList<int>{} << QList<int>{};
}

void TestSweepPath::choosesAlongTheMotion()
{
    QFETCH(std::vector<PairCandidates>, pairs);
    QFETCH(QList<int>, dx);
    QFETCH(QList<int>, dy);
    const std::vector<ShiftCandidate> path = chooseSweepPath(pairs);
    QList<int> gotDx, gotDy;
    for (const ShiftCandidate& c : path) {
        gotDx << c.dx;
        gotDy << c.dy;
    }
    QCOMPARE(gotDx, dx);
    QCOMPARE(gotDy, dy);
}

void TestSweepPath::informativeNeedsInkAndAMatch_data()
{
    QTest::addColumn<float>("bestMismatch");
    QTest::addColumn<double>("inkShare");
    QTest::addColumn<bool>("informative");
    // The rows bracket the limits without naming them: an ink share of 0.001 is enough but 0 is
    // not, and a best mismatch of 0.05 is accepted but 0.5 is not.
    QTest::newRow("print that matches") << 0.05f << 0.1 << true;
    QTest::newRow("a sliver of print") << 0.05f << 0.001 << true;
    QTest::newRow("blank paper") << 0.0f << 0.0 << false;
    QTest::newRow("sensor noise") << 0.5f << 0.5 << false;
    QTest::newRow("print that matches nowhere") << 0.8f << 0.1 << false;
}

void TestSweepPath::informativeNeedsInkAndAMatch()
{
    QFETCH(float, bestMismatch);
    QFETCH(double, inkShare);
    QFETCH(bool, informative);
    // The best mismatch stands second, behind 0.9, so an implementation that looks only at the
    // first candidate fails the rows expecting true.
    QCOMPARE(isInformative({{10, 0, 0.9f}, {20, 0, bestMismatch}}, inkShare), informative);
    QVERIFY(!isInformative({}, inkShare));
}

QTEST_GUILESS_MAIN(TestSweepPath)
#include "tst_sweeppath.moc"
