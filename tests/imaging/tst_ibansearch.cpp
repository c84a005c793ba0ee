/*
 * Checks the text side of IBAN reading, with no pictures involved. It goes from the parts to the
 * whole: country lengths, the mod 97 remainder and the validity check, then findIban over free
 * text, searchIban and findIbanAfterLabel with their preference for labels, and findIbanReadAlike
 * for misread beginnings. The searches return an IbanMatch, whose start and end refer to the text
 * as given, blanks included, while its iban is compact. An IBAN that fails its check is reported
 * only where acceptInvalid is set, and then marked invalid.
 */
#include "imaging/IbanSearch.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// The compact strings are what a search must return and the grouped ones what it is given. The
// broken ones differ from the grouped ones in the last digit only, so country and length stay
// right and just the check digits fail.
const QString kSwiss = QStringLiteral("CH9300762011623852957");
const QString kSwissGroups = QStringLiteral("CH93 0076 2011 6238 5295 7");
const QString kSwissBroken = QStringLiteral("CH93 0076 2011 6238 5295 8");
const QString kGerman = QStringLiteral("DE89370400440532013000");
const QString kGermanGroups = QStringLiteral("DE89 3704 0044 0532 0130 00");
const QString kGermanBroken = QStringLiteral("DE89 3704 0044 0532 0130 01");

// Remainder by 97 one digit at a time: the plain definition the chunked
// computation must agree with.
int remainderByDigits(const QString& digits)
{
    // The remainder stays below 97, so the largest intermediate value is 96 * 10 + 9 = 969 and no
    // length can overflow. For 973 it runs 9, 97 -> 0, 3.
    int r = 0;
    for (QChar c : digits)
        r = (r * 10 + c.digitValue()) % 97;
    return r;
}

} // namespace

// Some slots bear the names of the functions they test and hide them inside the class, so those
// calls need the leading ::, as in ::findIban.
class TestIbanSearch : public QObject
{
    Q_OBJECT

private slots:
    void countryLengths_data();
    void countryLengths();
    void ibanValid_data();
    void ibanValid();
    void mod97_data();
    void mod97();
    void mod97RandomLengths();
    void findIban_data();
    void findIban();
    void searchBehindLabel_data();
    void searchBehindLabel();
    void labelWithoutCandidate();
    void readAlike_data();
    void readAlike();
    void longTextIndexesStayInRange();
};

// A length of 0 means that the country is unknown. The code must match exactly, so lower case is
// unknown as well.
void TestIbanSearch::countryLengths_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("length");
    QTest::newRow("Switzerland") << "CH" << 21;
    QTest::newRow("Liechtenstein") << "LI" << 21;
    QTest::newRow("shortest: Norway") << "NO" << 15;
    QTest::newRow("longest: Malta") << "MT" << 31;
    QTest::newRow("longest: Seychelles") << "SC" << 31;
    QTest::newRow("Kosovo") << "XK" << 20;
    QTest::newRow("last entry") << "CF" << 27;
    QTest::newRow("not in the table") << "US" << 0;
    QTest::newRow("lower case") << "ch" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestIbanSearch::countryLengths()
{
    QFETCH(QString, code);
    QTEST(ibanLength(code), "length");
}

// ibanValid takes the compact form only: a correct number with its blanks left in is refused, so
// callers must strip them first. Text too short to hold a country and check digits has to give
// false as well, not fail.
void TestIbanSearch::ibanValid_data()
{
    QTest::addColumn<QString>("iban");
    QTest::addColumn<bool>("valid");
    QTest::newRow("Swiss") << kSwiss << true;
    QTest::newRow("German") << kGerman << true;
    QTest::newRow("letters in the account part") << "GB82WEST12345698765432" << true;
    QTest::newRow("Norway, 15 characters") << "NO9386011117947" << true;
    QTest::newRow("Malta, 31 characters") << "MT84MALT011000012345MTLCAST001S" << true;
    QTest::newRow("one digit changed") << "CH9300762011623852958" << false;
    QTest::newRow("two digits swapped") << "CH9300762011623859257" << false;
    QTest::newRow("wrong check digits") << "CH9400762011623852957" << false;
    // Mapping 'o' like a capital letter would make this misread of an 8 pass.
    QTest::newRow("lower-case misread") << "CH9300762011623o52957" << false;
    QTest::newRow("blank inside") << "CH93 0076 2011 6238 5295 7" << false;
    QTest::newRow("three characters") << "CH9" << false;
    QTest::newRow("empty") << "" << false;
}

void TestIbanSearch::ibanValid()
{
    QFETCH(QString, iban);
    QTEST(::ibanValid(iban), "valid");
}

void TestIbanSearch::mod97_data()
{
    // Remainders computed with arbitrary-precision arithmetic.
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("remainder");
    // An empty number leaves 0.
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("1 digit") << "9" << 9;
    QTest::newRow("9 digits") << "458073021" << 27;
    QTest::newRow("10 digits") << "5736819303" << 4;
    QTest::newRow("16 digits") << "6426212997220033" << 56;
    QTest::newRow("17 digits") << "22453832364056224" << 28;
    QTest::newRow("30 digits") << "154990951454752772040560865690" << 52;
    QTest::newRow("60 digits") << "702931375858471954061358952548145421247201986039547620075329" << 14;
    QTest::newRow("120 digits")
        << "261265206427928775744762168275217488851590458474452907845474855456527558282357416299"
           "864984032979232073202152738067569193"
        << 21;
    // Can be checked by hand: 100 leaves 3, so 10^40 leaves what 3^20 leaves, 91, and forty nines
    // are one less, 90.
    QTest::newRow("all nines") << QString(40, QLatin1Char('9')) << 90;
    QTest::newRow("leading zeros") << "0000000000000097" << 0;
}

void TestIbanSearch::mod97()
{
    QFETCH(QString, digits);
    QTEST(::mod97(digits), "remainder");
}

void TestIbanSearch::mod97RandomLengths()
{
    // The fixed seed yields the same numbers on every run, so a failing length can be reproduced.
    // Lengths 1 to 200 put the end of the number at every position within a chunk.
    QRandomGenerator rng(97);
    for (int length = 1; length <= 200; ++length) {
        QString digits;
        for (int i = 0; i < length; ++i)
            digits.append(QChar('0' + int(rng.bounded(10))));
        QCOMPARE(::mod97(digits), remainderByDigits(digits));
    }
}

// For a candidate of the country's full length, end is the index of its last character: 11
// characters of prefix and 26 of grouped IBAN give 11 to 36. For one that stops short, end is one
// past it: "CH93 0076" is 9 characters long and ends at 9.
void TestIbanSearch::findIban_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptInvalid");
    QTest::addColumn<QString>("iban");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("invalid");
    const QString prefix = QStringLiteral("Zahlbar an ");
    QTest::newRow("groups of four") << prefix + kSwissGroups << false << kSwiss << 11 << 36 << false;
    QTest::newRow("without blanks") << kSwiss << false << kSwiss << 0 << 20 << false;
    QTest::newRow("blank between country and check digits")
        << "CH 93 0076 2011 6238 5295 7" << false << kSwiss << 0 << 26 << false;
    // The IBAN is empty but the span is still filled in, so start and end alone do not tell that
    // something was found.
    QTest::newRow("one digit changed, valid only") << prefix + kSwissBroken << false << "" << 11 << 36 << false;
    QTest::newRow("one digit changed, invalid accepted")
        << prefix + kSwissBroken << true << "CH9300762011623852958" << 11 << 36 << true;
    // The search goes on behind a failed candidate: 26 characters and " oder " put the second at
    // 32. A valid one found later also wins when invalid ones are accepted, as the next row shows.
    QTest::newRow("broken first, valid second")
        << kSwissBroken + " oder " + kGermanGroups << false << kGerman << 32 << 58 << false;
    QTest::newRow("broken first, valid second, invalid accepted")
        << kSwissBroken + " oder " + kGermanGroups << true << kGerman << 32 << 58 << false;
    QTest::newRow("two broken: the first is kept")
        << kSwissBroken + " oder " + kGermanBroken << true << "CH9300762011623852958" << 0 << 25 << true;
    // Without a known length there is no candidate at all, so even acceptInvalid reports nothing
    // and the span stays 0 to 0.
    QTest::newRow("unknown country, invalid accepted")
        << "US64 SVBK 0000 0000 0000 00" << true << "" << 0 << 0 << false;
    // A line break ends the candidate, so the digits of the next line are not joined to it; end is
    // the index of the break.
    QTest::newRow("line break inside, valid only") << "CH93 0076 2011\n6238 5295 7" << false << "" << 0 << 14 << false;
    QTest::newRow("line break inside, invalid accepted")
        << "CH93 0076 2011\r\n6238 5295 7" << true << "CH9300762011" << 0 << 14 << true;
    QTest::newRow("text ends early") << "CH93 0076" << true << "CH930076" << 0 << 9 << true;
    // A country code must not follow a letter directly. searchBehindLabel has the counterpart:
    // there the label itself may touch the IBAN.
    QTest::newRow("glued to a word") << "IBANCH9300762011623852957" << true << "" << 0 << 0 << false;
    QTest::newRow("lower-case misread") << "CH93 0076 2011 623o 5295 7" << false << "" << 0 << 25 << false;
    // Read from sweeps: each passes mod 97, but is no IBAN as printed.
    QTest::newRow("short of the country's length, valid only")
        << "IBAN CH94 0832 3378 3" << false << "" << 5 << 21 << false;
    QTest::newRow("short of the country's length, invalid accepted")
        << "CH94 0832 3378 3" << true << "CH94083233783" << 0 << 16 << true;
    // Luxembourg's 20 characters end at index 23, but a single blank and another digit follow, so
    // the number is longer than an IBAN of that country and is refused. A word, or digits after
    // two blanks, does not count as a continuation; see the rows with BIC and 12.50.
    QTest::newRow("more digits behind the country's length")
        << "LU15 0772 8798 2402 1168 2" << false << "" << 0 << 23 << false;
    QTest::newRow("more digits glued behind the country's length")
        << "LU150772879824021168 2" << false << "" << 0 << 19 << false;
    QTest::newRow("a letter among a Swiss group's digits, valid only")
        << "CH36 0162 7438 9549 385U 1" << false << "" << 0 << 25 << false;
    QTest::newRow("a letter among a Swiss group's digits, invalid accepted")
        << "CH36 0162 7438 9549 385U 1" << true << "CH36016274389549385U1" << 0 << 25 << true;
    // Letters are refused by country, not in general: the U in the Swiss number above rules it
    // out, while WEST belongs in a British one.
    QTest::newRow("a bank's letters abroad")
        << "GB82 WEST 1234 5698 7654 32" << false << "GB82WEST12345698765432" << 0 << 26 << false;
    QTest::newRow("a word behind it") << kSwissGroups + " BIC" << false << kSwiss << 0 << 25 << false;
    QTest::newRow("an amount two blanks behind it") << kSwissGroups + "  12.50" << false << kSwiss << 0 << 25 << false;
    QTest::newRow("nothing") << "Betrag 123.45" << true << "" << 0 << 0 << false;
    QTest::newRow("empty") << "" << true << "" << 0 << 0 << false;
}

void TestIbanSearch::findIban()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptInvalid);
    const IbanMatch m = ::findIban(text, acceptInvalid);
    QTEST(m.iban, "iban");
    // The indexes are 16-bit, and Qt Test compares only values of the same type, hence the casts
    // to the column's int.
    QTEST(int(m.start), "start");
    QTEST(int(m.end), "end");
    QTEST(m.invalid, "invalid");
}

// Validity comes before position: a valid IBAN behind an earlier label beats a broken one behind
// the last label, even with acceptInvalid. Among equals the last label wins, where findIban would
// keep the first. The second IBAN starts at 5 + 26 + 8 = 39, counting "IBAN ", the grouped number
// and " / IBAN ".
void TestIbanSearch::searchBehindLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptInvalid");
    QTest::addColumn<QString>("iban");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("invalid");
    const QString twoLabels = "IBAN " + kSwissGroups + " / IBAN " + kGermanGroups;
    QTest::newRow("two labels: the last one wins") << twoLabels << false << kGerman << 39 << false;
    QTest::newRow("broken behind the last label, valid only")
        << "IBAN " + kSwissGroups + " / IBAN " + kGermanBroken << false << kSwiss << 5 << false;
    QTest::newRow("broken behind the last label, valid one before it")
        << "IBAN " + kSwissGroups + " / IBAN " + kGermanBroken << true << kSwiss << 5 << false;
    QTest::newRow("broken behind the last label, nothing valid")
        << "IBAN " + kSwissBroken + " / IBAN " + kGermanBroken << true << "DE89370400440532013001" << 39 << true;
    QTest::newRow("broken and valid behind one label")
        << "IBAN " + kSwissBroken + " " + kGermanGroups << true << kGerman << 32 << false;
    QTest::newRow("label read as 1BAN") << "1BAN " + kSwissGroups << false << kSwiss << 5 << false;
    QTest::newRow("label glued to the IBAN") << "IBAN" + kSwiss << false << kSwiss << 4 << false;
    // With no label searchIban falls back on the whole text; findIbanAfterLabel alone would return
    // nothing here.
    QTest::newRow("no label") << "Konto " + kSwissGroups << false << kSwiss << 6 << false;
}

void TestIbanSearch::searchBehindLabel()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptInvalid);
    const IbanMatch m = searchIban(text, acceptInvalid);
    QTEST(m.iban, "iban");
    QTEST(int(m.start), "start");
    QTEST(m.invalid, "invalid");
}

void TestIbanSearch::labelWithoutCandidate()
{
    const QString text = QStringLiteral("Konto IBAN ????");
    // A label with nothing readable behind it still gives a result: an empty IBAN marked invalid,
    // with the span of the label itself, 6 up to but not including 10. So invalid does not imply
    // that iban holds text.
    IbanMatch m = findIbanAfterLabel(text, true);
    QVERIFY(m.iban.isEmpty());
    QCOMPARE(int(m.start), 6);
    QCOMPARE(int(m.end), 10);
    QVERIFY(m.invalid);

    m = findIbanAfterLabel(text, false);
    QVERIFY(m.iban.isEmpty());
    QVERIFY(!m.invalid);

    // Without a label there is nothing to report, not even an invalid mark;
    // inside a word the letters are no label either.
    for (const QString& noLabel : {QStringLiteral("no label here ") + kSwiss, QStringLiteral("XIBAN ????")}) {
        // The first of these texts contains a valid IBAN, which must still not be returned for
        // lack of a label.
        m = findIbanAfterLabel(noLabel, true);
        QVERIFY(m.iban.isEmpty());
        QCOMPARE(int(m.start), 0);
        QCOMPARE(int(m.end), 0);
        QVERIFY(!m.invalid);
    }
}

void TestIbanSearch::longTextIndexesStayInRange()
{
    // Indexes are 16-bit: a text longer than that is searched only as far as
    // they reach, and never yields a wrapped (negative) index.
    const QString filler(32000, QLatin1Char('x'));
    // The IBAN lies at 32001 to 32026, just below the 16-bit limit of 32767. The blank is needed,
    // as a country code glued to the filler would not count.
    IbanMatch m = searchIban(filler + ' ' + kSwissGroups, false);
    QCOMPARE(m.iban, kSwiss);
    QCOMPARE(int(m.start), 32001);

    const QString far(40000, QLatin1Char('x'));
    // Here the IBAN would start at 40006, which wraps to -25530 in 16 bits. Nothing may be
    // reported, although a label and a valid number are there.
    m = searchIban(far + " IBAN " + kSwissGroups, true);
    QVERIFY(m.iban.isEmpty());
    QVERIFY(m.start >= 0 && m.end >= 0);
}

void TestIbanSearch::readAlike_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("iban");
    QTest::addColumn<int>("start");
    const QString li = QStringLiteral("LI0208800966300679925");
    QTest::newRow("digit one for the I of LI") << "L102 0880 0966 3006 7992 5" << li << 0;
    QTest::newRow("digit ones for both letters of LI") << "1102 0880 0966 3006 7992 5" << li << 0;
    QTest::newRow("digit ones for LI, one digit wrong") << "1102 0880 0966 3006 7992 6"
                                                        << "" << 0;
    QTest::newRow("the I of LI lost") << "L02 0880 0966 3006 7992 5" << li << 0;
    QTest::newRow("the I of LI lost, one digit wrong") << "L02 0880 0966 3006 7992 6"
                                                       << "" << 0;
    QTest::newRow("letter O for a check digit, behind the label") << "IBAN LIO2 0880 0966 3006 7992 5" << li << 5;
    QTest::newRow("read right") << kSwissGroups << kSwiss << 0;
    // The letter O stands behind the check digits, so it is not taken for a zero and the number is
    // refused.
    QTest::newRow("look-alike inside the number is no guess") << "LI02 O880 0966 3006 7992 5"
                                                              << "" << 0;
    QTest::newRow("one digit wrong") << "L102 0880 0966 3006 7992 6"
                                     << "" << 0;
    QTest::newRow("too short") << "L102 0880 0966"
                               << "" << 0;
    // The first 21 characters would pass once corrected, but the digit behind them shows that the
    // number goes on, as in findIban.
    QTest::newRow("more digits behind it") << "1102 0880 0966 3006 7992 5 4"
                                           << "" << 0;
    QTest::newRow("unknown country") << "U512 3456 7890"
                                     << "" << 0;
    QTest::newRow("empty") << ""
                           << "" << 0;
}

// The general engine reads sans print with letters and digits mixed up at
// the start of an IBAN; the check digits decide whether the look-alike is it.
void TestIbanSearch::readAlike()
{
    QFETCH(QString, text);
    QFETCH(QString, iban);
    const IbanMatch m = findIbanReadAlike(text);
    QCOMPARE(m.iban, iban);
    // A guess that fails is dropped entirely, never returned as an invalid match.
    QVERIFY(!m.invalid);
    // start is compared for hits only; the 0 in the other rows is not checked.
    if (!iban.isEmpty())
        QTEST(int(m.start), "start");
}

// These are plain string functions that need no event loop, so the test runs without an
// application object.
QTEST_APPLESS_MAIN(TestIbanSearch)
#include "tst_ibansearch.moc"
