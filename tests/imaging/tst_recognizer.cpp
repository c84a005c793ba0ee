/*
 * Checks Recognizer against real OCR data and rendered sample images supplied by the fixtures. One
 * recognizer, built before the other tests run, is shared by nearly all of them, so a language
 * change in one test carries over into the next. The code-line readings are checked on whole lines
 * and on single glyphs cut out by their boxes; the text readings are checked on small sample
 * pictures. The separator tests then hold the two engines against each other on the same glyphs.
 * Functions ending in _data fill a table, and the test of the same name runs once per row.
 */
#include "imaging/Recognizer.h"

#include "support/RecognizerFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

// Takes its argument by value, so the caller's text stays as it is. Only spaces and newlines go:
// "12 34\n" becomes "1234", while a tab would stay and make a comparison fail.
QByteArray withoutBlanks(QByteArray text)
{
    return text.replace(' ', "").replace('\n', "");
}

} // namespace

class TestRecognizer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingDataFile_data();
    void missingDataFile();
    void codelineEngineReadsRenderedLines_data();
    void codelineEngineReadsRenderedLines();
    void generalReaderReadsCleanLines();
    void glyphsReadOneByOne();
    void blankOrBrokenGlyphReadsAsQuestionMark_data();
    void blankOrBrokenGlyphReadsAsQuestionMark();
    void restrictedTextReads();
    void textLinesCarryWordBoxes();
    void checkTextOnSeparatorGlyphs();
    void codelineEngineSettlesSeparatorsAsTheTextEngine();
    void checkTextConfidenceBoundary_data();
    void checkTextConfidenceBoundary();
    void failedLanguageLeavesTextReadsEmpty();

private:
    std::unique_ptr<Recognizer> m_recognizer;
};

void TestRecognizer::initTestCase()
{
    // Checked before the constructor, which throws OcrDataError when a data file is missing. A
    // failure in this function makes Qt Test skip all the other tests.
    QVERIFY2(QFile::exists(fixtures::dataPath() + "/tessdata/codeline.traineddata"), "OCR data not assembled");
    m_recognizer = std::make_unique<Recognizer>(nullptr, fixtures::dataPath());
    // With an empty list the loops over the lines would pass without checking anything, and the
    // calls to first() would have no element to return.
    QVERIFY(!fixtures::renderedLines().isEmpty());
}

void TestRecognizer::missingDataFile_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("missing");
    // Both files are missing here, yet the error has to name eng: the text engine is set up before
    // the code-line engine.
    QTest::newRow("nothing") << QStringList() << "eng.traineddata";
    QTest::newRow("only codeline") << QStringList{"codeline"} << "eng.traineddata";
    QTest::newRow("only eng") << QStringList{"eng"} << "codeline.traineddata";
}

void TestRecognizer::missingDataFile()
{
    QFETCH(QStringList, present);
    QFETCH(QString, missing);
    QTemporaryDir dir;
    // QFile::copy does not create folders, so the target folder has to exist first.
    QVERIFY(QDir(dir.path()).mkdir("tessdata"));
    for (const QString& lang : present) {
        const QString name = "/tessdata/" + lang + ".traineddata";
        QVERIFY(QFile::copy(fixtures::dataPath() + name, dir.path() + name));
    }
    // The expected message depends on which engine fails first. With eng present the text engine
    // starts and the code-line engine fails; otherwise the text engine already fails. The test
    // also fails if the announced message never comes.
    if (present.contains("eng"))
        QTest::ignoreMessage(QtCriticalMsg, "%%% Cannot initialize tesseract for codelines");
    else
        QTest::ignoreMessage(QtCriticalMsg, "%%% Cannot initialize tesseract for text");
    try {
        Recognizer recognizer(nullptr, dir.path().toUtf8());
        // Reached only if the constructor did not throw.
        QFAIL("constructed without its data");
    } catch (const OcrDataError& e) {
        // The error names the file to install, so the log can say it.
        QCOMPARE(e.file(), QDir(dir.path()).absoluteFilePath("tessdata/" + missing));
    }
}

void TestRecognizer::codelineEngineReadsRenderedLines_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("expected");
    for (const fixtures::RenderedLine& line : fixtures::renderedLines())
        QTest::newRow(qPrintable(line.file)) << line.file << line.text;
}

void TestRecognizer::codelineEngineReadsRenderedLines()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, expected);
    const ByteImage image = fixtures::loadLine(file);
    QVERIFY(!image.isEmpty());
    // The last argument selects the reader: false is the code-line engine, true the all-fonts
    // reader.
    const QByteArray read = m_recognizer->readCodeline(image, true, false);
    // Where the engine puts blanks is left open; only the characters and their order must match.
    QCOMPARE(withoutBlanks(read), withoutBlanks(expected));
    // The reading must come back already tidied: no blanks at either end, no double blanks and no
    // newline.
    QCOMPARE(read, read.simplified());
}

void TestRecognizer::generalReaderReadsCleanLines()
{
    // The all-fonts reader is the last resort and not exact on every line;
    // what it returns is limited to the code-line characters.
    for (const fixtures::RenderedLine& line : fixtures::renderedLines()) {
        const QByteArray read = m_recognizer->readCodeline(fixtures::loadLine(line.file), true, true);
        for (char c : read)
            QVERIFY2(QByteArray("1234567890+> ").contains(c), read.constData());
    }
    // An empty reading passes the character check above, so one line must also be read in full.
    const fixtures::RenderedLine first = fixtures::renderedLines().first();
    QCOMPARE(withoutBlanks(m_recognizer->readCodeline(fixtures::loadLine(first.file), true, true)),
             withoutBlanks(first.text));
}

void TestRecognizer::glyphsReadOneByOne()
{
    for (const fixtures::RenderedLine& line : fixtures::renderedLines()) {
        const ByteImage image = fixtures::loadLine(line.file);
        const QByteArray chars = withoutBlanks(line.text);
        // Box i belongs to character i once the blanks are removed; unequal counts would pair
        // boxes with the wrong characters.
        QCOMPARE(line.glyphBoxes.size(), chars.size());
        QByteArray read;
        // QRect::right() is left + width - 1, so the + 1 gives the column just past the box: left
        // 10 and width 8 give right 17, and 18 is passed. Without it the glyph would lose its last
        // column and row.
        for (const QRect& box : line.glyphBoxes)
            read += m_recognizer->readCodelineGlyph(
                image.subImage(box.left(), box.top(), box.right() + 1, box.bottom() + 1));
        QCOMPARE(read, chars);
    }
}

void TestRecognizer::blankOrBrokenGlyphReadsAsQuestionMark_data()
{
    QTest::addColumn<ByteImage>("image");
    QTest::newRow("blank") << ByteImage(24, 36);
    QTest::newRow("empty") << ByteImage();
    // The size promises 24 x 36 = 864 pixels but only 10 bytes are there, so a reader that trusts
    // width and height would run past the data.
    ByteImage shortData;
    shortData.width = 24;
    shortData.height = 36;
    shortData.data = QByteArray(10, char(255));
    QTest::newRow("fewer bytes than pixels") << shortData;
}

void TestRecognizer::blankOrBrokenGlyphReadsAsQuestionMark()
{
    QFETCH(ByteImage, image);
    // A glyph that cannot be read still yields one character, which keeps a line read glyph by
    // glyph aligned with its boxes. The whole-line reading of the same image is empty instead.
    QCOMPARE(m_recognizer->readCodelineGlyph(image), QByteArray("?"));
    QVERIFY(m_recognizer->readCodeline(image, true, false).isEmpty());
}

void TestRecognizer::restrictedTextReads()
{
    const ByteImage text = fixtures::loadText("iban-line.png");
    // With false the text comes back as the engine ends it, with a newline; with true it must
    // equal the expected text without any tidying here.
    const QByteArray raw = m_recognizer->readText(text, false);
    QCOMPARE(raw.simplified(), QByteArray("CH93 0076 2011"));
    QVERIFY(raw.endsWith('\n'));
    QCOMPARE(m_recognizer->readText(text, true), QByteArray("CH93 0076 2011"));
    QCOMPARE(m_recognizer->readLetters(fixtures::loadText("iban-label.png")), QByteArray("IBAN"));
    QCOMPARE(m_recognizer->readDigits(fixtures::loadText("digits.png")), QByteArray("0076"));
    QVERIFY(m_recognizer->readAnyText(fixtures::loadText("total.png")).contains("42.50"));
}

void TestRecognizer::textLinesCarryWordBoxes()
{
    const ByteImage image = fixtures::loadText("two-lines.png");
    const QList<TextLine> lines = m_recognizer->readTextLines(image);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].text, QByteArray("PAY TO ACCOUNT "));
    QCOMPARE(lines[1].text, QByteArray("IBAN CH93 0076 "));
    // Each key is the offset of a word's first character in the line's text: IBAN starts at 0,
    // CH93 after four letters and a blank at 5, 0076 at 10.
    QCOMPARE(lines[1].wordBoxes.keys(), (QList<int>{0, 5, 10}));
    // Boxes are expected in a frame of the image's size moved three pixels right and down: x runs
    // from 3 to width + 2, not from 0 to width - 1.
    const QRect frame(3, 3, image.width, image.height);
    for (const TextLine& line : lines) {
        // A default QRect is null, which lets the first word of each line pass the order check
        // below. Later words must start to the right of the last column of the word before.
        QRect previous;
        for (const QRect& box : line.wordBoxes) {
            QVERIFY(frame.contains(box));
            QVERIFY(previous.isNull() || box.left() > previous.right());
            previous = box;
        }
    }
    QVERIFY(lines[1].wordBoxes.first().top() > lines[0].wordBoxes.first().bottom());
}

// The region classifier finds code lines by their separators, each cut to its
// ink, at a confidence of 65.
void TestRecognizer::checkTextOnSeparatorGlyphs()
{
    int checked = 0;
    for (const fixtures::RenderedLine& line : fixtures::renderedLines()) {
        const ByteImage image = fixtures::loadLine(line.file);
        const QByteArray glyphs = QByteArray(line.text).replace(' ', "");
        QCOMPARE(glyphs.size(), line.glyphBoxes.size());
        for (int i = 0; i < glyphs.size(); ++i) {
            if (glyphs[i] != '>' && glyphs[i] != '+')
                continue;
            const QRect box = line.glyphBoxes.at(i);
            const ByteImage glyph = image.subImage(box.left(), box.top(), box.right() + 1, box.bottom() + 1);
            const QByteArray separator(1, glyphs[i]);
            if (!m_recognizer->checkText(separator, glyph, 65))
                QFAIL(qPrintable(QString("%1: \"%2\" at glyph %3 not accepted").arg(line.file).arg(glyphs[i]).arg(i)));
            // The glyph just accepted at 65 must be refused at 101, which shows that the minimum
            // counts and not only the character.
            QVERIFY(!m_recognizer->checkText(separator, glyph, 101));
            ++checked;
        }
    }
    // Lines without any separator would otherwise let the test pass with nothing checked.
    QVERIFY(checked > 0);
    // Even a minimum of 0 must not accept a blank image, since the text has to match as well.
    QVERIFY(!m_recognizer->checkText(">", ByteImage(20, 30), 0));
}

// The classifier takes the code-line engine's reading of a row's last glyph
// as the answer wherever it is sure: a separator is never refused for being
// read as another character, a separator taken without the text engine is
// one the text engine takes too, and no other glyph is taken for one.
void TestRecognizer::codelineEngineSettlesSeparatorsAsTheTextEngine()
{
    using Read = Recognizer::SeparatorRead;
    for (const fixtures::RenderedLine& line : fixtures::renderedLines()) {
        const ByteImage image = fixtures::loadLine(line.file);
        const QByteArray glyphs = withoutBlanks(line.text);
        for (int i = 0; i < glyphs.size(); ++i) {
            const QRect box = line.glyphBoxes.at(i);
            const ByteImage glyph = image.subImage(box.left(), box.top(), box.right() + 1, box.bottom() + 1);
            // Starts outside the valid range, so the check below fails if the call leaves it
            // unset.
            int confidence = -1;
            const QByteArray read = m_recognizer->readCodelineGlyph(glyph, &confidence);
            QVERIFY(confidence >= 0 && confidence <= 100);
            const QString where = QString("%1, glyph %2 \"%3\" read \"%4\" at %5")
                                      .arg(line.file)
                                      .arg(i)
                                      .arg(glyphs[i])
                                      .arg(QString::fromLatin1(read))
                                      .arg(confidence);
            // Each glyph is judged against both separators. A printed ">" must not be judged Other
            // for ">", and must not be judged Sure for "+"; a digit must not be judged Sure for
            // either.
            for (const QByteArray& separator : {QByteArray(">"), QByteArray("+")}) {
                const Read judged = Recognizer::judgeSeparatorRead(separator, read, confidence);
                if (glyphs[i] == separator[0]) {
                    QVERIFY2(judged != Read::Other, qPrintable(where));
                    if (judged == Read::Sure)
                        QVERIFY2(m_recognizer->checkText(separator, glyph, 65), qPrintable(where));
                } else {
                    QVERIFY2(judged != Read::Sure, qPrintable(where));
                }
            }
        }
    }
}

void TestRecognizer::checkTextConfidenceBoundary_data()
{
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<float>("confidence");
    QTest::addColumn<bool>("accepted");
    // The limit is inclusive: 64.9 is refused and 65.0 accepted. The last row shows that the whole
    // text must match, as ">>" fails at 99 although it begins with ">".
    QTest::newRow("just below") << QByteArray(">") << 64.9f << false;
    QTest::newRow("at minimum") << QByteArray(">") << 65.0f << true;
    QTest::newRow("other text") << QByteArray(">>") << 99.0f << false;
}

void TestRecognizer::checkTextConfidenceBoundary()
{
    QFETCH(QByteArray, read);
    QFETCH(float, confidence);
    QFETCH(bool, accepted);
    QCOMPARE(Recognizer::acceptsReading(">", read, confidence, 65.0f), accepted);
}

void TestRecognizer::failedLanguageLeavesTextReadsEmpty()
{
    const ByteImage text = fixtures::loadText("iban-label.png");
    // A language named in the settings never reaches a file outside the
    // data folder: "../tessdata/eng" would load a real file.
    for (const QByteArray& lang : {QByteArray("nosuchlanguage"), QByteArray("../tessdata/eng"), QByteArray()}) {
        // One call covers one message, so it is repeated for each language tried.
        QTest::ignoreMessage(QtCriticalMsg, "%%% Cannot initialize tesseract for text");
        QVERIFY(!m_recognizer->setLanguage(lang, true));
    }
    // After a failed change the text reads do not fall back to the language loaded before; they
    // return nothing.
    QVERIFY(m_recognizer->readLetters(text).isEmpty());
    QVERIFY(m_recognizer->readTextLines(text).isEmpty());
    QVERIFY(!m_recognizer->checkText("IBAN", text, 0));
    // The code-line engine is independent of the text language.
    const fixtures::RenderedLine line = fixtures::renderedLines().first();
    QCOMPARE(withoutBlanks(m_recognizer->readCodeline(fixtures::loadLine(line.file), true, false)),
             withoutBlanks(line.text));

    // Loading a valid language revives the text reads on the same object, and leaves the shared
    // recognizer usable for any test that follows.
    QVERIFY(m_recognizer->setLanguage("eng", false));
    QCOMPARE(m_recognizer->readLetters(text), QByteArray("IBAN"));
}

// Runs without a GUI, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRecognizer)
#include "tst_recognizer.moc"
