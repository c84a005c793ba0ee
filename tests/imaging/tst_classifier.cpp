#include "imaging/Classifier.h"
#include "imaging/Recognizer.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat toMat(const ByteImage& image)
{
    cv::Mat m;
    image.copyTo(m);
    return m;
}

// Lines of block "letters" (ink 255 on 0), each letter a w x h box with a gap.
cv::Mat letterRows(int rows, int lettersPerRow, int w, int h)
{
    cv::Mat m = cv::Mat::zeros(rows * h * 2 + 20, lettersPerRow * (w + w / 2) + 20, CV_8UC1);
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < lettersPerRow; ++i) {
            if (i % 7 == 6)
                continue; // word gap
            cv::rectangle(m, cv::Rect(10 + i * (w + w / 2), 10 + r * 2 * h, w, h), cv::Scalar(255), cv::FILLED);
        }
    }
    return m;
}

cv::Mat chequerboard(int cells, int cellPx)
{
    cv::Mat m = cv::Mat::zeros(cells * cellPx + 20, cells * cellPx + 20, CV_8UC1);
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            if ((x + y) % 2 == 0)
                cv::rectangle(m, cv::Rect(10 + x * cellPx, 10 + y * cellPx, cellPx, cellPx), cv::Scalar(255),
                              cv::FILLED);
        }
    }
    return m;
}

// A line printed in the code-line font (tests/data), binarised with ink 255
// on 0.
ByteImage printed(const QString& name)
{
    ByteImage image;
    if (!image.load(qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/tests/data/" + name))
        qFatal("missing test picture %s", qPrintable(name));
    cv::Mat m;
    image.toMat(m, false);
    cv::threshold(m, m, 128, 255, cv::THRESH_BINARY_INV);
    return image;
}

} // namespace

class TestClassifier : public QObject
{
    Q_OBJECT
private slots:
    void blankImageGivesNothing_data();
    void blankImageGivesNothing();
    void restIsJudgedByLineDirections_data();
    void restIsJudgedByLineDirections();
    void glyphsAreChainedIntoRows();
    void chainsOfOneLineAreJoined_data();
    void chainsOfOneLineAreJoined();
    void codelineRows_data();
    void codelineRows();
    void codelineOverLongerSmallPrint();
};

void TestClassifier::blankImageGivesNothing_data()
{
    QTest::addColumn<int>("speckHeight");
    QTest::newRow("empty") << 0;
    QTest::newRow("specks no higher than the minimum") << 12;
}

void TestClassifier::blankImageGivesNothing()
{
    QFETCH(int, speckHeight);
    cv::Mat m = cv::Mat::zeros(60, 200, CV_8UC1);
    for (int x = 10; x < 190 && speckHeight > 0; x += 15)
        cv::rectangle(m, cv::Rect(x, 20, 6, speckHeight), cv::Scalar(255), cv::FILLED);
    Classifier c;
    QSignalSpy spy(&c, &Classifier::sigResultsAvailable);
    QVERIFY(!c.classify(ByteImage(m, true)));
    QVERIFY(c.items().isEmpty());
    QCOMPARE(spy.count(), 0);
}

void TestClassifier::restIsJudgedByLineDirections_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("failed");
    QTest::newRow("text lines") << 0 << int(ScanItemKind::Text) << false;
    QTest::newRow("chequerboard") << 1 << int(ScanItemKind::QrCode) << true;
    QTest::newRow("single blob") << 2 << int(ScanItemKind::Unknown) << false;
}

void TestClassifier::restIsJudgedByLineDirections()
{
    QFETCH(int, pattern);
    QFETCH(int, kind);
    QFETCH(bool, failed);
    cv::Mat m;
    if (pattern == 0) {
        m = letterRows(4, 40, 10, 18);
    } else if (pattern == 1) {
        m = chequerboard(21, 12);
    } else {
        m = cv::Mat::zeros(80, 80, CV_8UC1);
        cv::circle(m, cv::Point(40, 40), 20, cv::Scalar(255), cv::FILLED);
    }
    Classifier c;
    QSignalSpy spy(&c, &Classifier::sigResultsAvailable);
    QVERIFY(c.classify(ByteImage(m, true)));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(c.items().size(), 1);
    const ScanItem& item = c.items().first();
    QCOMPARE(int(item.kind), kind);
    QCOMPARE(item.failed, failed);
    QCOMPARE(item.x, 0);
    QCOMPARE(item.y, 0);
    // The rest is cut to the bounding box of all ink; the output image shows
    // the same region dark on white.
    const cv::Mat rest = toMat(item.image);
    QCOMPARE(cv::countNonZero(rest), cv::countNonZero(m));
    QCOMPARE(c.image().width, item.image.width);
    QCOMPARE(int(quint8(c.image().data.at(0))), 255 - int(quint8(item.image.data.at(0))));
}

void TestClassifier::glyphsAreChainedIntoRows()
{
    // Two rows of 5 glyphs; in row 1 a gap wider than the reach splits the
    // chain; a glyph of the other row lies within the horizontal reach but
    // outside the vertical tolerance.
    Classifier::GlyphMap map;
    const int medW = 10, medH = 20;
    auto add = [&](int x, int y) {
        GlyphNode n;
        n.rect = cv::Rect(x, y, medW, medH);
        n.centerY = y + medH / 2;
        n.left = x;
        n.reach = x + 2 * medW;
        map.emplace(n.centerY, n);
    };
    for (int x : {0, 15, 30, 45, 90})
        add(x, 0);
    for (int x : {5, 20, 35, 50, 65})
        add(x, 40 + (x == 20 ? 2 : 0));
    Classifier::linkGlyphs(map, medW, medH);
    const std::vector<Classifier::Row> rows = Classifier::buildRows(map);
    std::vector<std::vector<int>> lefts;
    for (const Classifier::Row& row : rows) {
        lefts.emplace_back();
        for (const GlyphNode* g : row)
            lefts.back().push_back(g->left);
    }
    const std::vector<std::vector<int>> expected = {{0, 15, 30, 45}, {90}, {5, 20, 35, 50, 65}};
    QCOMPARE(lefts, expected);
}

void TestClassifier::chainsOfOneLineAreJoined_data()
{
    QTest::addColumn<int>("gap"); // from a chain's reach to the next chain's first glyph
    QTest::newRow("within the reach: one chain") << -1;
    QTest::newRow("exactly at the reach") << 0;
    QTest::newRow("a blank beyond the reach") << 25;
}

// Three chains of one line, the middle one found first: whatever splits them,
// the line is joined whole, in order. A glyph exactly at the reach is the
// first one the chaining leaves out, so it is the first one the join takes.
void TestClassifier::chainsOfOneLineAreJoined()
{
    QFETCH(int, gap);
    constexpr int kMedW = 10;
    constexpr int kMedH = 20;
    constexpr int kPitch = 15;
    Classifier::GlyphMap map;
    std::vector<int> lefts;
    for (int chain = 0, x = 0; chain < 3; ++chain) {
        for (int i = 0; i < 3; ++i, x += kPitch) {
            GlyphNode n;
            n.rect = cv::Rect(x, 0, kMedW, kMedH);
            n.centerY = kMedH / 2;
            n.left = x;
            n.reach = x + 2 * kMedW;
            map.emplace(n.centerY, n);
            lefts.push_back(x);
        }
        x += 2 * kMedW + gap - kPitch;
    }
    Classifier::linkGlyphs(map, kMedW, kMedH);
    std::vector<Classifier::Row> rows = Classifier::buildRows(map);
    size_t middle = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (const GlyphNode* g : rows[r])
            if (g->left == lefts[3])
                middle = r;
    }
    Classifier().joinLine(rows, middle);
    std::vector<int> joined;
    for (const GlyphNode* g : rows[middle])
        joined.push_back(g->left);
    QCOMPARE(joined, lefts);
}

void TestClassifier::codelineRows_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isCodeline");
    QTest::newRow("nine glyphs ending in >") << "codeline-9-gt.png"
                                             << "123456789>" << true;
    QTest::newRow("eight glyphs ending in >") << "codeline-8-gt.png"
                                              << "1234567>" << false;
    QTest::newRow("short + part joined from the left") << "codeline-join-left.png"
                                                       << "12345678901234567890+ 012345678>" << true;
    QTest::newRow("long + part joined to the right") << "codeline-join-right.png"
                                                     << "0123456789012345678901234567+ 12345>" << true;
    // the five-digit participant layouts
    QTest::newRow("three chains, all joined") << "codeline-three-chains.png"
                                              << "<123456789012345> 123456789012345+ 12345>" << true;
    QTest::newRow("six glyphs ending in > after a short + part") << "codeline-short-gt-part.png"
                                                                 << "123456789012345+ 12345>" << true;
}

// The separator decides: a row is a code line when its last glyph reads ">"
// (nine glyphs or more, counting the chains to its left on the same line) or
// "+" (27 or more); every other chain of the same line is joined to it.
void TestClassifier::codelineRows()
{
    QFETCH(QString, file);
    QFETCH(QString, line);
    QFETCH(bool, isCodeline);
    Recognizer recognizer(nullptr, qEnvironmentVariable("ZETTIK_BIN_DIR").toUtf8());
    Classifier c;
    c.setRecognizer(&recognizer);
    const ByteImage image = printed(file);
    QVERIFY(c.classify(image));
    const ScanResults& items = c.items();
    QCOMPARE(items.last().kind, ScanItemKind::Unknown);
    if (!isCodeline) {
        QCOMPARE(items.size(), 1);
        return;
    }
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.first().kind, ScanItemKind::Codeline);
    // the whole line, both chains: nothing is left over
    QCOMPARE(items.first().image.width, c.image().width);
    QCOMPARE(cv::countNonZero(toMat(items.last().image)), 0);
    QCOMPARE(int(c.codelineGlyphs(0).size()), line.size() - line.count(' '));
    QVERIFY(c.codelineGlyphs(1).empty());
}

// A label in small print under the code line has more glyphs than the line
// itself and so sets the median glyph size; the code line's glyphs, more
// than twice as tall, must still be found as a line.
void TestClassifier::codelineOverLongerSmallPrint()
{
    Recognizer recognizer(nullptr, qEnvironmentVariable("ZETTIK_BIN_DIR").toUtf8());
    Classifier c;
    c.setRecognizer(&recognizer);
    QVERIFY(c.classify(printed("codeline-small-label.png")));
    const ScanResults& items = c.items();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.first().kind, ScanItemKind::Codeline);
    QCOMPARE(int(c.codelineGlyphs(0).size()), 10);
    QCOMPARE(items.last().kind, ScanItemKind::Unknown);
    QVERIFY(cv::countNonZero(toMat(items.last().image)) > 0);
}

QTEST_GUILESS_MAIN(TestClassifier)
#include "tst_classifier.moc"
