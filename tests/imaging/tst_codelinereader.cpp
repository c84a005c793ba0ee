#include "imaging/CodelineReader.h"
#include "imaging/Recognizer.h"

#include "support/RecognizerFixtures.h"

#include <QtTest>

#include <memory>

namespace {

QByteArray withoutBlanks(QByteArray text)
{
    return text.replace(' ', "");
}

std::vector<cv::Rect> toCv(const QList<QRect>& boxes)
{
    std::vector<cv::Rect> rects;
    for (const QRect& b : boxes)
        rects.emplace_back(b.x(), b.y(), b.width(), b.height());
    return rects;
}

} // namespace

// The order of the readers of a cut code line: glyph by glyph, then the
// whole line, then (all fonts only) the general engine; the first text whose
// check digits hold ends it.
class TestCodelineReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readersStopAtFirstValidText_data();
    void readersStopAtFirstValidText();

private:
    std::unique_ptr<Recognizer> m_recognizer;
};

void TestCodelineReader::initTestCase()
{
    m_recognizer = std::make_unique<Recognizer>(nullptr, fixtures::dataPath());
    QVERIFY(!fixtures::renderedLines().isEmpty());
}

void TestCodelineReader::readersStopAtFirstValidText_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("allFonts");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("readers");
    QTest::newRow("glyph boxes right: glyphs suffice") << "none" << false << true << 1;
    // A glyph cut in two reads as two characters, which no layout takes; the
    // whole line does not see the boxes.
    QTest::newRow("a glyph split: the whole line repairs it") << "split" << false << true << 2;
    QTest::newRow("a glyph split, all fonts: still the whole line") << "split" << true << true << 2;
    QTest::newRow("blank line: two readers, nothing valid") << "blank" << false << false << 2;
    QTest::newRow("blank line, all fonts: the general engine too") << "blank" << true << false << 3;
}

void TestCodelineReader::readersStopAtFirstValidText()
{
    QFETCH(QString, damage);
    QFETCH(bool, allFonts);
    QFETCH(bool, valid);
    QFETCH(int, readers);
    const fixtures::RenderedLine line = fixtures::renderedLines().first();
    ByteImage image = fixtures::loadLine(line.file);
    QVERIFY(!image.isEmpty());
    std::vector<cv::Rect> glyphs = toCv(line.glyphBoxes);
    if (damage == "split") {
        const cv::Rect g = glyphs[5];
        glyphs[5] = cv::Rect(g.x, g.y, g.width / 2, g.height);
        glyphs.insert(glyphs.begin() + 6, cv::Rect(g.x + g.width / 2, g.y, g.width - g.width / 2, g.height));
    } else if (damage == "blank") {
        image.data.fill(0);
    }

    const CodelineReading r = readCutCodeline(*m_recognizer, image, glyphs, allFonts);
    QCOMPARE(r.valid, valid);
    QCOMPARE(r.readers, readers);
    QCOMPARE(codelineValid(r.text), valid);
    if (valid)
        QCOMPARE(withoutBlanks(r.text), withoutBlanks(line.text));
}

QTEST_GUILESS_MAIN(TestCodelineReader)
#include "tst_codelinereader.moc"
