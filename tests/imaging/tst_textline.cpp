/*
 * Checks how TextLine::boxForRange turns a range of character offsets into the rectangle around
 * the words it covers, using a line of three words with known offsets and boxes.
 */
#include "imaging/TextLine.h"

#include <QtTest>

// Lets QtTest store a TextLine in a data column and fetch it again.
Q_DECLARE_METATYPE(TextLine)

class TestTextLine : public QObject
{
    Q_OBJECT

private slots:
    void boxForRange_data();
    void boxForRange();
};

namespace {

// "IBAN CH93 0076 ": words at offsets 0, 5 and 10.
const QRect kWord0(10, 20, 40, 15);
const QRect kWord5(60, 22, 45, 15);
const QRect kWord10(115, 21, 45, 16);

TextLine threeWords()
{
    TextLine line;
    line.text = "IBAN CH93 0076 ";
    line.wordBoxes = {{0, kWord0}, {5, kWord5}, {10, kWord10}};
    return line;
}

} // namespace

void TestTextLine::boxForRange_data()
{
    QTest::addColumn<TextLine>("line");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QRect>("box");
    const TextLine line = threeWords();
    QTest::newRow("second word alone") << line << 5 << 8 << kWord5;
    QTest::newRow("second and third") << line << 5 << 10 << kWord5.united(kWord10);
    QTest::newRow("whole line") << line << 0 << 14 << kWord0.united(kWord10);
    // Offset 2 lies inside the word at 0, so the range begins with the next word, at 5; offset 12
    // lies inside the word at 10, which still counts.
    QTest::newRow("from inside a word") << line << 2 << 12 << kWord5.united(kWord10);
    QTest::newRow("to before from") << line << 5 << 1 << kWord5;
    QTest::newRow("negative from") << line << -1 << 8 << QRect();
    QTest::newRow("past the last word") << line << 11 << 20 << QRect();
    QTest::newRow("no words") << TextLine() << 0 << 5 << QRect();
    TextLine late;
    late.text = "   ABC ";
    late.wordBoxes = {{3, kWord10}};
    // The first word at or after the start is taken even though it begins at 3, beyond the end of
    // the range.
    QTest::newRow("range before the first word") << late << 0 << 2 << kWord10;
}

void TestTextLine::boxForRange()
{
    QFETCH(TextLine, line);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QRect, box);
    QCOMPARE(line.boxForRange(from, to), box);
}

QTEST_APPLESS_MAIN(TestTextLine)
#include "tst_textline.moc"
