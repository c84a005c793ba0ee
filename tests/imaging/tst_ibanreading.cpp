/*
 * Checks that an IBAN is still read when its line is tilted, its cut fails or its label is of no
 * use. The tests climb from single calls to the whole path: the recognizer on one cut with and
 * without deskewing, readIbanCuts over a list of cuts, then ImageProcessor on a full picture. Both
 * engines are built once in initTestCase and shared by all rows, so a test must leave them as it
 * found them. The check digits decide throughout: a clearly read number that fails them is never
 * reported as valid.
 */
#include "imaging/Deskew.h"
#include "imaging/IbanReading.h"
#include "imaging/IbanSearch.h"
#include "imaging/ImageProcessor.h"
#include "imaging/Recognizer.h"

#include "support/RecognizerFixtures.h"
#include "support/TextPicture.h"

#include <QtTest>

#include <memory>

namespace {

const char kIban[] = "CH9300762011623852957";
const char kGrouped[] = "CH93 0076 2011 6238 5295 7";
// The same with its last digit changed: fails mod 97.
const char kMisprinted[] = "CH93 0076 2011 6238 5295 8";

// A cut of the IBAN as tall as its glyphs and no more, the line turned by
// `tilt`: the ends of a steep line leave the cut's rows, as they leave a cut
// made to the height of the label in front of it.
ByteImage tightCut(const char* text, int pixelSize, double tilt)
{
    // At 18 px this gives a cut 324 px wide and 18 + 22 = 40 px high; the division comes last so
    // that integer rounding costs less than one pixel.
    return fixtures::inkPicture(text, pixelSize, tilt, 18 * pixelSize, pixelSize + 18 * pixelSize * 7 / 100);
}

} // namespace

class TestIbanReading : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tiltedCutReadsOnlyStraightened_data();
    void tiltedCutReadsOnlyStraightened();
    void failedCutIsRetriedOnTheNext_data();
    void failedCutIsRetriedOnTheNext();
    void ibanWithoutUsableLabel_data();
    void ibanWithoutUsableLabel();

private:
    std::unique_ptr<Recognizer> m_recognizer;
    std::unique_ptr<ImageProcessor> m_processor;
};

void TestIbanReading::initTestCase()
{
    registerScanResultsMetaType();
    m_recognizer = std::make_unique<Recognizer>(nullptr, fixtures::dataPath());
    m_processor = std::make_unique<ImageProcessor>(nullptr, fixtures::dataPath());
    // A failure here makes Qt Test skip all the tests, instead of each row failing for want of a
    // recognizer.
    QVERIFY(m_processor->hasRecognizer());
    m_processor->applyCoreSettings(false, false);
}

void TestIbanReading::tiltedCutReadsOnlyStraightened_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<double>("tilt");
    QTest::newRow("14 px, falling") << 14 << 3.5;
    QTest::newRow("14 px, rising") << 14 << -3.5;
    QTest::newRow("18 px, falling") << 18 << 3.5;
    QTest::newRow("18 px, steeper") << 18 << 4.0;
}

void TestIbanReading::tiltedCutReadsOnlyStraightened()
{
    QFETCH(int, pixelSize);
    QFETCH(double, tilt);
    const ByteImage cut = tightCut(kGrouped, pixelSize, tilt);
    const QByteArray asIs = m_recognizer->readText(cut, true);
    // The plain reading has to fail first. If it succeeded, the second half would pass without
    // proving that straightening helps; the raw text is printed to show what was read.
    QVERIFY2(findIban(QString::fromLatin1(asIs), false).iban.isEmpty(), asIs.constData());
    const QByteArray level = m_recognizer->readText(deskewed(cut, 0.15), true);
    QCOMPARE(findIban(QString::fromLatin1(level), false).iban, QString(kIban));
}

void TestIbanReading::failedCutIsRetriedOnTheNext_data()
{
    QTest::addColumn<QList<ByteImage>>("cuts");
    QTest::addColumn<QString>("iban");
    const ByteImage failing = tightCut(kGrouped, 18, 3.5);
    const ByteImage good = fixtures::inkPicture(kGrouped, 22, 0, 440, 44);
    // Drawn exactly like the good cut, so the last digit alone makes the difference.
    const ByteImage misprinted = fixtures::inkPicture(kMisprinted, 22, 0, 440, 44);
    QTest::newRow("first cut reads") << QList<ByteImage>{good, failing} << kIban;
    QTest::newRow("first cut fails, second reads") << QList<ByteImage>{failing, good} << kIban;
    QTest::newRow("blank first cut") << QList<ByteImage>{ByteImage(200, 30), good} << kIban;
    // A reading that fails its check is never the answer, however clear.
    QTest::newRow("only a failing number") << QList<ByteImage>{misprinted, failing} << QString();
    QTest::newRow("no cuts") << QList<ByteImage>{} << QString();
}

void TestIbanReading::failedCutIsRetriedOnTheNext()
{
    QFETCH(QList<ByteImage>, cuts);
    QFETCH(QString, iban);
    QByteArray firstText;
    const IbanMatch r = readIbanCuts(*m_recognizer, cuts, &firstText);
    QCOMPARE(r.iban, iban);
    // Holds for the misprinted row too: a number that fails its check comes back as an empty IBAN,
    // not as one marked invalid.
    QVERIFY(!r.invalid);
    // firstText belongs to the first cut even when a later one gives the answer. With no cuts
    // there is nothing to compare it with.
    if (!cuts.isEmpty())
        QCOMPARE(firstText, m_recognizer->readText(cuts.first(), true));
}

void TestIbanReading::ibanWithoutUsableLabel_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<double>("tilt");
    // The rows wrap kIban in QByteArray because Qt Test stores a bare const char* as a QString,
    // which would not match this column's type.
    QTest::addColumn<QByteArray>("iban"); // the valid IBAN reported; empty: none
    // Small print of one line gives the line detector too few long edges to
    // call it text; a steep tilt breaks the label's glyph chain.
    QTest::newRow("small, no label") << kGrouped << 18 << 0.0 << QByteArray(kIban);
    QTest::newRow("small, no label, tilted") << kGrouped << 22 << -2.5 << QByteArray(kIban);
    QTest::newRow("label broken by the tilt") << QString("IBAN ") + kGrouped << 18 << 3.0 << QByteArray(kIban);
    QTest::newRow("number failing its check") << kMisprinted << 18 << 0.0 << QByteArray();
    QTest::newRow("tilted number failing its check") << kMisprinted << 22 << -2.5 << QByteArray();
    QTest::newRow("plain words") << "Zahlbar durch Muster" << 18 << 0.0 << QByteArray();
}

void TestIbanReading::ibanWithoutUsableLabel()
{
    QFETCH(QString, line);
    QFETCH(int, pixelSize);
    QFETCH(double, tilt);
    QFETCH(QByteArray, iban);
    ScanResults items;
    // The slot writes to a local variable while the processor outlives this function, so the
    // connection must be gone before returning. That is why no check, which would return early on
    // failure, stands between connect and disconnect.
    connect(m_processor.get(), &ImageProcessor::sigResult, this,
            [&items](const ByteImage&, const ScanResults& r) { items = r; });
    m_processor->onFullImage(fixtures::textPicture(line, pixelSize, tilt, 20 * pixelSize, 4 * pixelSize));
    disconnect(m_processor.get(), nullptr, this, nullptr);
    QVERIFY(!items.isEmpty());
    QByteArrayList valid;
    for (const ScanItem& item : items) {
        // Failed IBAN items may be present; the rows only rule out a wrong number reported as
        // good.
        if (item.kind == ScanItemKind::Iban && !item.failed)
            valid << item.text;
    }
    // The whole list is compared, so the same IBAN reported twice fails the row just as a missing
    // one does.
    QCOMPARE(valid, iban.isEmpty() ? QByteArrayList() : QByteArrayList{iban});
}

QTEST_MAIN(TestIbanReading)
#include "tst_ibanreading.moc"
