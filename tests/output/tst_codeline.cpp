/*
 * Exercises the code-line parser by building payment-slip lines from plain digits and comparing
 * what parseCodeline, normalizeCodeline, classifyCodeline, checkCodeline and the formatting
 * helpers make of them. The helpers at the top compute check digits and assemble lines;
 * validSamples turns them into a table of lines with their expected fields. That table feeds the
 * acceptance test as well as the tests that alter one character at a time, so a new sample is
 * picked up by them all. Throughout, parseCodeline is expected to return 0 for a valid line, 1 for
 * an unknown layout and 2 for a known layout that fails its checks.
 */
#include "output/Codeline.h"

#include <QSet>
#include <QtTest>

namespace {

// Check digits are computed here, independently of the code under test, so
// that a table of valid lines for every layout can be built from plain parts.
int mod10Digit(const QByteArray& digits)
{
    // Maps the sum of carry and digit, modulo 10, to the next carry. The ten entries are all
    // different, so two different digits at one position never lead to the same carry, and a
    // single changed digit always changes the result. For "04" the carry goes 0, then table[0] =
    // 0, then table[4] = 8, and the check digit is 10 - 8 = 2. The argument must hold ASCII digits
    // only, because each character is used to form an index.
    static const int table[10] = {0, 9, 4, 6, 8, 2, 7, 1, 3, 5};
    int carry = 0;
    for (char c : digits)
        carry = table[(carry + c - '0') % 10];
    // The outer modulo handles a final carry of 0, where 10 - 0 would not be a single digit: "42"
    // runs through the carries 8 and 0 and gets check digit 0, as in the prefix "420".
    return (10 - carry) % 10;
}

QByteArray withCheck(const QByteArray& digits)
{
    // The check digit goes last, so "01012345" becomes "010123453".
    return digits + char('0' + mod10Digit(digits));
}

int totalCheckValue(const QByteArray& digits33)
{
    // Weights repeat every six digits, counted from the left over the joined string, so the order
    // in which the caller joins the parts matters. None is a multiple of 11, so changing one digit
    // always changes the remainder.
    static const int weights[6] = {4, 3, 2, 7, 6, 5};
    int sum = 0;
    for (int i = 0; i < digits33.size(); ++i)
        sum += (digits33.at(i) - '0') * weights[i % 6];
    // Yields 0 to 10: remainder 0 is kept as 0 instead of becoming 11, and remainder 1 gives 10,
    // which is why the printed total needs two digits.
    return sum % 11 == 0 ? 0 : 11 - sum % 11;
}

// The number in each name counts the digits before a check digit is added, so withCheck makes 27,
// 16, 15, 9 and 5 digits of them.
const QByteArray kRef26 = "00000000000000001234567890";
const QByteArray kRef15 = "000000012345678";
const QByteArray kRef14 = "00000001234567";
const QByteArray kPart8 = "01012345";
const QByteArray kPart4 = "1234";

// Layouts with a document type code: "dd" + amount + check + ">" + reference + "+" + participant + ">".
QByteArray amountLine(const QByteArray& doc, const QByteArray& amount10, const QByteArray& ref)
{
    // Document code and amount share one check digit: 2 + 10 digits come before it, which puts it
    // at index 12. The samples rely on that position when they read it back with mid(12, 1).
    return withCheck(doc + amount10) + '>' + withCheck(ref) + '+' + withCheck(kPart8) + '>';
}

QByteArray plusLine(const QByteArray& prefix, const QByteArray& ref)
{
    // The prefix is written as given because it already ends in its own check digit, for example
    // "04" followed by 2.
    return prefix + '>' + withCheck(ref) + '+' + withCheck(kPart8) + '>';
}

// "<" + total check + two further digits + document type code + francs and
// centimes + ">" + reference + "+" + participant + ">".
QByteArray line5_15(const QByteArray& further, const QByteArray& amount9)
{
    // The total covers the digits after itself, including the check digits of reference and
    // participant, so those must be complete before it is computed: 2 + 2 + 9 + 15 + 5 = 33
    // digits.
    const QByteArray ref = withCheck(kRef14);
    const QByteArray part = withCheck(kPart4);
    const QByteArray rest = further + "01" + amount9;
    const int total = totalCheckValue(rest + ref + part);
    // A total below 10 is padded to keep the fields in place. With further digits "00" and amount
    // "000012345" the weighted sum is 283, the remainder modulo 11 is 8, and the total 3 is
    // written as "03".
    return '<' + QByteArray::number(total).rightJustified(2, '0') + rest + '>' + ref + '+' + part + '>';
}

// The two further digits that give the layout-5 line the wanted total check.
QByteArray furtherFor(int wantedTotal)
{
    // Tries all two-digit values in order and returns the first that fits. Starting from the sum
    // 283 for "00", a total of 0 is reached with "01" (286, remainder 0) and a total of 10 with
    // "05" (298, remainder 1).
    for (int i = 0; i < 100; ++i) {
        const QByteArray further = QByteArray::number(i).rightJustified(2, '0');
        if (line5_15(further, "000012345").mid(1, 2).toInt() == wantedTotal)
            return further;
    }
    // Reached only if no pair fits; an empty result would make the line two characters too short
    // and the sample using it would fail.
    return QByteArray();
}

// A valid line of every layout with the fields parsing must cut out.
struct Sample
{
    // Also serves as the row name in the data-driven tests, so it should stay unique within the
    // table.
    const char* name;
    QByteArray text;
    // Compared with the numeric value of the layout enumeration, so renumbering the layouts means
    // updating the table.
    int type;
    // An empty string means that the layout has no such field and that parsing must leave it
    // empty.
    QByteArray reference, amount, participant, docTypeCode, docCheckDigit, totalCheck;
};

QVector<Sample> validSamples()
{
    const QByteArray ref27 = withCheck(kRef26);
    const QByteArray ref16 = withCheck(kRef15);
    const QByteArray part9 = withCheck(kPart8);
    // Ten digits with the centimes last; parsing is expected to drop the leading zeros and insert
    // the point, giving "123.45".
    const QByteArray a = "0000012345";
    QVector<Sample> s;
    s.push_back({"9_27", amountLine("01", a, kRef26), 1, ref27, "123.45", part9, "01", "8", ""});
    s.push_back({"9_27_Plus", plusLine("042", kRef26), 2, ref27, "", part9, "04", "2", ""});
    s.push_back({"9_16", amountLine("01", a, kRef15), 3, ref16, "123.45", part9, "01", "8", ""});
    s.push_back({"9_16_Plus", plusLine("042", kRef15), 4, ref16, "", part9, "04", "2", ""});
    const QByteArray l5 = line5_15("00", "000012345");
    s.push_back({"5_15", l5, 5, withCheck(kRef14), "123.45", withCheck(kPart4), "01", "", l5.mid(1, 2)});
    // The two extremes of the total are covered on purpose: 0 is the special case for remainder 0,
    // and 10 is the only total that uses both digits.
    const QByteArray further0 = furtherFor(0);
    const QByteArray further10 = furtherFor(10);
    s.push_back({"5_15 total 0", line5_15(further0, "000012345"), 5, withCheck(kRef14), "123.45", withCheck(kPart4),
                 "01", "", "00"});
    s.push_back({"5_15 total 10", line5_15(further10, "000012345"), 5, withCheck(kRef14), "123.45", withCheck(kPart4),
                 "01", "", "10"});
    // The 15 reference digits go in without a check digit, so only the participant of this line is
    // protected by one.
    s.push_back({"5_15_Plus", kRef15 + '+' + withCheck(kPart4) + '>', 6, kRef15, "", withCheck(kPart4), "", "", ""});
    // Here the participant holds two nested check digits: "23456" gets 9, and "01234569" then gets
    // 2, giving the nine digits "012345692".
    const QByteArray clearing = "01" + withCheck("23456");
    s.push_back({"Rot_9_27", ref27 + '+' + withCheck(clearing) + '>', 7, ref27, "", withCheck(clearing), "", "", ""});
    s.push_back({"Rot_9_0", part9 + '>', 8, "", "", part9, "", "", ""});
    const QByteArray euroAmountLine = amountLine("21", a, kRef26);
    s.push_back({"Euro", euroAmountLine, 9, ref27, "123.45", part9, "21", euroAmountLine.mid(12, 1), ""});
    s.push_back({"Euro_Plus", plusLine("319", kRef26), 10, ref27, "", part9, "31", "9", ""});
    s.push_back({"Euro_Gutschrift_Plus", plusLine("335", kRef26), 11, ref27, "", part9, "33", "5", ""});
    const QByteArray euro16 = amountLine("21", a, kRef15);
    s.push_back({"Euro_9_16", euro16, 12, ref16, "123.45", part9, "21", euro16.mid(12, 1), ""});
    s.push_back({"Euro_9_16_Plus", plusLine("319", kRef15), 13, ref16, "", part9, "31", "9", ""});
    s.push_back({"Euro_Post", plusLine("415", kRef26), 14, ref27, "", part9, "41", "5", ""});
    s.push_back({"Euro_Neutral", plusLine("420", kRef26), 15, ref27, "", part9, "42", "0", ""});
    s.push_back({"Euro_Bank", plusLine("431", kRef26), 16, ref27, "", part9, "43", "1", ""});
    // With no whole francs the expected text starts with the point; no zero is put in front of it.
    s.push_back({"9_27 zero francs", amountLine("01", "0000000050", kRef26), 1, ref27, ".50", part9, "01",
                 amountLine("01", "0000000050", kRef26).mid(12, 1), ""});
    // A document code of 99 still counts as the plain layout, unlike 21, which selects the Euro
    // one.
    s.push_back({"9_27 other code", amountLine("99", a, kRef26), 1, ref27, "123.45", part9, "99",
                 amountLine("99", a, kRef26).mid(12, 1), ""});
    return s;
}

// Positions of the normalised line that classification reads as separators.
bool isSeparator(char c)
{
    // The blank belongs here because normalisation inserts one after "+", and it carries no field
    // data.
    return c == '>' || c == '<' || c == '+' || c == ' ';
}

// The layouts without amount are told apart by their three-character prefix,
// so changing it changes the layout rather than breaking a check digit.
int prefixLength(int type)
{
    switch (type) {
    case Codeline9_27Plus:
    case Codeline9_16Plus:
    case CodelineEuroPlus:
    case CodelineEuroGutschriftPlus:
    case CodelineEuro9_16Plus:
    case CodelineEuroPost:
    case CodelineEuroNeutral:
    case CodelineEuroBank:
        return 3;
    default:
        return 0;
    }
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data is not a test itself but
// supplies the rows for the slot of the same name.
class TestCodeline : public QObject
{
    Q_OBJECT

private slots:
    void workedExample();
    void normalizationVariants_data();
    void normalizationVariants();
    void validLayouts_data();
    void validLayouts();
    void everyCheckedDigitMatters_data();
    void everyCheckedDigitMatters();
    void unreadableMarkAnywhere_data();
    void unreadableMarkAnywhere();
    void layoutWithoutCheckDigitsNeedsDigits_data();
    void layoutWithoutCheckDigitsNeedsDigits();
    void wrongReferenceDigitKeepsFields();
    void unknownLayout_data();
    void unknownLayout();
    void unknownLayoutKeepsPreviousFields();
    void checkRejectsBrokenRecords_data();
    void checkRejectsBrokenRecords();
    void mod10Recursive_data();
    void mod10Recursive();
    void formatParticipant_data();
    void formatParticipant();
    void typeNames();
    void everyLayoutHasASample();
};

void TestCodeline::workedExample()
{
    CodelineRecord r;
    // The input is already in normalised form, so the stored line must equal it. The 8 before the
    // first ">" is the check digit of "010000012345".
    QCOMPARE(parseCodeline(r, "0100000123458>000000000000000012345678903+ 010123453>"), 0);
    QCOMPARE(r.type, int(Codeline9_27));
    QCOMPARE(r.line, QByteArray("0100000123458>000000000000000012345678903+ 010123453>"));
    QCOMPARE(r.amount, QByteArray("123.45"));
    QCOMPARE(r.reference, QByteArray("000000000000000012345678903"));
    QCOMPARE(r.participant, QByteArray("010123453"));
    QCOMPARE(r.docTypeCode, QByteArray("01"));
    QCOMPARE(r.docCheckDigit, QByteArray("8"));
    QVERIFY(r.totalCheck.isEmpty());
}

void TestCodeline::normalizationVariants_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("normalized");
    // The common target of the first rows: one blank after "+", a closing ">" and no other white
    // space.
    const QByteArray l1 = "0100000123458>000000000000000012345678903+ 010123453>";
    QTest::newRow("as printed") << l1 << l1;
    QTest::newRow("no blank after +") << QByteArray("0100000123458>000000000000000012345678903+010123453>") << l1;
    QTest::newRow("no final >") << QByteArray("0100000123458>000000000000000012345678903+010123453") << l1;
    QTest::newRow("white space anywhere")
        << QByteArray(" 01000 00123458>\t0000000000000000\r\n12345678903 +  0101\v2345\f3> ") << l1;
    // The closing ">" is added after a participant of five digits as well as nine; a row below
    // shows that seven digits get none.
    QTest::newRow("5-digit participant, no final >")
        << QByteArray("000000012345678+12344") << QByteArray("000000012345678+ 12344>");
    QTest::newRow("blank after > at 16 when < present") << QByteArray("<120001000012345>000000012345678+12344>")
                                                        << QByteArray("<120001000012345> 000000012345678+ 12344>");
    QTest::newRow("> kept when + is followed by other lengths")
        << QByteArray("12+1234567") << QByteArray("12+ 1234567");
    // Without a "+" no blank or ">" is inserted, but white space is still removed.
    QTest::newRow("no + leaves the text alone") << QByteArray("01 0123453>") << QByteArray("010123453>");
    QTest::newRow("only white space") << QByteArray(" \t\r\n") << QByteArray();
}

void TestCodeline::normalizationVariants()
{
    // Stability under a second pass matters to the tests that alter characters: they take a
    // normalised line, change it and parse it, which must not shift the positions.
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, normalized);
    QCOMPARE(normalizeCodeline(text), normalized);
    // Normalising twice changes nothing.
    QCOMPARE(normalizeCodeline(normalized), normalized);
}

void TestCodeline::validLayouts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QByteArray>("amount");
    QTest::addColumn<QByteArray>("participant");
    QTest::addColumn<QByteArray>("docTypeCode");
    QTest::addColumn<QByteArray>("docCheckDigit");
    QTest::addColumn<QByteArray>("totalCheck");
    for (const Sample& s : validSamples()) {
        QTest::newRow(s.name) << s.text << s.type << s.reference << s.amount << s.participant << s.docTypeCode
                              << s.docCheckDigit << s.totalCheck;
    }
}

void TestCodeline::validLayouts()
{
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    CodelineRecord r;
    QCOMPARE(parseCodeline(r, text), 0);
    QCOMPARE(r.type, type);
    QTEST(r.reference, "reference");
    QTEST(r.amount, "amount");
    QTEST(r.participant, "participant");
    QTEST(r.docTypeCode, "docTypeCode");
    QTEST(r.docCheckDigit, "docCheckDigit");
    QTEST(r.totalCheck, "totalCheck");
    // The filled record must also pass on its own, and its stored line must classify to the same
    // layout without being parsed again.
    QVERIFY(checkCodeline(r));
    QCOMPARE(classifyCodeline(r.line), CodelineType(type));
}

void TestCodeline::everyCheckedDigitMatters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("firstChecked"); // index in the normalised line
    for (const Sample& s : validSamples()) {
        // Starts behind the three-character prefix where there is one. A changed prefix could give
        // an unknown layout and return 1, whereas the test expects 2.
        int first = prefixLength(s.type);
        if (s.type == Codeline5_15Plus)
            first = 17; // the reference of this layout carries no check digit
        else if (s.type == CodelineRot9_0)
            continue; // no check digit at all
        QTest::newRow(s.name) << s.text << first;
    }
}

void TestCodeline::everyCheckedDigitMatters()
{
    QFETCH(QByteArray, text);
    QFETCH(int, firstChecked);
    // Positions are counted in the normalised line. For the layout with the unprotected reference,
    // 15 digits, "+" and the inserted blank come first, hence the start at 17.
    const QByteArray line = normalizeCodeline(text);
    for (int i = firstChecked; i < line.size(); ++i) {
        if (line.at(i) < '0' || line.at(i) > '9')
            continue;
        QByteArray changed = line;
        // Adding 3 modulo 10 always gives a different digit, for example 8 becomes 1, so the line
        // keeps its shape and only the arithmetic can reject it.
        changed[i] = char('0' + (line.at(i) - '0' + 3) % 10);
        CodelineRecord r;
        QVERIFY2(parseCodeline(r, changed) == 2, changed.constData());
    }
}

// "_" is the OCR's mark for an unreadable glyph, "?" the code-line reader's;
// any other character outside a field's digits is just as wrong.
void TestCodeline::unreadableMarkAnywhere_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("first");
    QTest::addColumn<char>("mark");
    for (const Sample& s : validSamples()) {
        // All samples take part, including the layouts with unprotected digits: a mark there must
        // be rejected for not being a digit, even though no check digit covers it.
        for (char mark : {'_', '?', 'a'})
            QTest::addRow("%s %c", s.name, mark) << s.text << prefixLength(s.type) << mark;
    }
}

void TestCodeline::unreadableMarkAnywhere()
{
    QFETCH(QByteArray, text);
    QFETCH(int, first);
    QFETCH(char, mark);
    const QByteArray line = normalizeCodeline(text);
    for (int i = first; i < line.size(); ++i) {
        // Replacing a separator could change the layout itself, which is not what is tested here.
        if (isSeparator(line.at(i)))
            continue;
        QByteArray marked = line;
        marked[i] = mark;
        CodelineRecord r;
        QVERIFY2(parseCodeline(r, marked) == 2, marked.constData());
        // The layout must still be recognised, so that a caller can tell an unreadable character
        // from a line of unknown shape.
        QVERIFY(r.type != CodelineUnknown);
        QVERIFY(!checkCodeline(r));
    }
}

void TestCodeline::layoutWithoutCheckDigitsNeedsDigits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    // Nine characters and a closing ">" are enough to recognise this layout; what the nine
    // characters are is judged afterwards, so the result is 2 and not 1.
    QTest::newRow("Rot_9_0 unreadable") << QByteArray(9, '?') + '>' << int(CodelineRot9_0);
    QTest::newRow("Rot_9_0 letters") << QByteArray("abcdefghi>") << int(CodelineRot9_0);
    QTest::newRow("Rot_9_0 separator inside") << QByteArray("0101234+3>") << int(CodelineUnknown);
    // The participant "12347" has a correct check digit, so the bad character in the reference is
    // the sole reason for rejection here and in the next row.
    QTest::newRow("5_15_Plus reference unreadable") << QByteArray("12345678901234?+ 12347>") << int(Codeline5_15Plus);
    QTest::newRow("5_15_Plus reference with a blank mark")
        << QByteArray("1234567890123<4+ 12347>") << int(Codeline5_15Plus);
}

void TestCodeline::layoutWithoutCheckDigitsNeedsDigits()
{
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    CodelineRecord r;
    // The expected code follows from the expected type: 1 when no layout was found, 2 when one was
    // found but its content fails.
    QCOMPARE(parseCodeline(r, text), type == CodelineUnknown ? 1 : 2);
    QCOMPARE(r.type, type);
    QVERIFY(!checkCodeline(r));
}

void TestCodeline::wrongReferenceDigitKeepsFields()
{
    CodelineRecord r;
    // Only the last reference digit differs from the valid example, 4 in place of 3. The fields
    // are still cut out, so a caller can show or correct them despite the result 2.
    QCOMPARE(parseCodeline(r, "0100000123458>000000000000000012345678904+ 010123453>"), 2);
    QCOMPARE(r.type, int(Codeline9_27));
    QCOMPARE(r.reference, QByteArray("000000000000000012345678904"));
    QCOMPARE(r.amount, QByteArray("123.45"));
    QCOMPARE(r.participant, QByteArray("010123453"));
    QCOMPARE(r.docTypeCode, QByteArray("01"));
    QCOMPARE(r.docCheckDigit, QByteArray("8"));
}

void TestCodeline::unknownLayout_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("9_27 one reference digit more")
        << QByteArray("0100000123458>0000000000000000123456789030+ 010123453>");
    QTest::newRow("9_27 one amount digit more") << QByteArray("01000000123458>000000000000000012345678903+ 010123453>");
    // The number of reference digits and the prefix must fit together: "999" is unknown with 27
    // digits, and "335" is known with 27 but not with 16.
    QTest::newRow("27-digit plus line with unknown prefix")
        << QByteArray("999>000000000000000012345678903+ 010123453>");
    QTest::newRow("16-digit plus line with Euro_Plus-only prefix") << QByteArray("335>0000000123456784+ 010123453>");
    QTest::newRow("+ inside the participant") << QByteArray("0100000123458>000000000000000012345678903+0101+3453>");
    QTest::newRow("participant of eight") << QByteArray("0100000123458>000000000000000012345678903+01012345>");
    // These three rows surround the layout of nine characters plus ">": one too short, one too
    // long, and one of the right length with the ">" in the wrong place.
    QTest::newRow("nine characters") << QByteArray("01012345>");
    QTest::newRow("eleven characters") << QByteArray("0101234533>");
    QTest::newRow("ten with > inside") << QByteArray("012345>789");
    QTest::newRow("5_15 without <") << QByteArray("0120001000012345>000000012345678+12344>");
    QTest::newRow("only separators") << QByteArray("<>+>");
}

void TestCodeline::unknownLayout()
{
    QFETCH(QByteArray, text);
    CodelineRecord r;
    QCOMPARE(parseCodeline(r, text), 1);
    QCOMPARE(r.type, int(CodelineUnknown));
}

void TestCodeline::unknownLayoutKeepsPreviousFields()
{
    CodelineRecord r;
    QCOMPARE(parseCodeline(r, "0100000123458>000000000000000012345678903+ 010123453>"), 0);
    const CodelineRecord before = r;
    // Type and line are overwritten even on failure, while the other fields keep their earlier
    // values. Whoever reuses a record must therefore look at the result or the type before reading
    // them.
    QCOMPARE(parseCodeline(r, "garbage+"), 1);
    QCOMPARE(r.type, int(CodelineUnknown));
    QCOMPARE(r.line, QByteArray("garbage+ "));
    QCOMPARE(r.reference, before.reference);
    QCOMPARE(r.amount, before.amount);
    QCOMPARE(r.participant, before.participant);
    QCOMPARE(r.docTypeCode, before.docTypeCode);
    QCOMPARE(r.docCheckDigit, before.docCheckDigit);
    // A known layout replaces every field, also with an empty one.
    QCOMPARE(parseCodeline(r, "042>000000000000000012345678903+ 010123453>"), 0);
    QVERIFY(r.amount.isEmpty());
    QCOMPARE(r.docCheckDigit, QByteArray("2"));
}

void TestCodeline::checkRejectsBrokenRecords_data()
{
    // The records are filled by hand, bypassing the parser, so checkCodeline itself must cope with
    // types outside 1 to 16 and with fields shorter than the layout requires.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QByteArray>("participant");
    QTest::newRow("type 0") << 0 << QByteArray("x") << QByteArray() << QByteArray();
    QTest::newRow("type 17") << 17 << QByteArray("x") << QByteArray() << QByteArray();
    QTest::newRow("negative type") << -3 << QByteArray("x") << QByteArray() << QByteArray();
    QTest::newRow("9_27 with empty fields") << 1 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("9_27 short reference")
        << 1 << QByteArray("0100000123458>") << QByteArray("12") << QByteArray("010123453");
    QTest::newRow("Rot_9_0 short line") << 8 << QByteArray("012") << QByteArray() << QByteArray("012");
    QTest::newRow("5_15 short line") << 5 << QByteArray("<") << QByteArray() << QByteArray("12344");
    QTest::newRow("Rot_9_27 short participant")
        << 7 << QByteArray() << QByteArray("000000000000000012345678903") << QByteArray("0123");
}

void TestCodeline::checkRejectsBrokenRecords()
{
    CodelineRecord r;
    QFETCH(int, type);
    r.type = type;
    QFETCH(QByteArray, line);
    r.line = line;
    QFETCH(QByteArray, reference);
    r.reference = reference;
    QFETCH(QByteArray, participant);
    r.participant = participant;
    QVERIFY(!checkCodeline(r));
}

void TestCodeline::mod10Recursive_data()
{
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("passes");
    QTest::newRow("amount part of the example") << QByteArray("010000012345") << 0 << 12 << 8 << true;
    QTest::newRow("wrong expected digit") << QByteArray("010000012345") << 0 << 12 << 7 << false;
    QTest::newRow("document code 04") << QByteArray("042") << 0 << 2 << 2 << true;
    // The range includes its start and excludes its end: 2 to 4 selects "04". The letters around
    // it do no harm.
    QTest::newRow("sub-range") << QByteArray("xx04yy") << 2 << 4 << 2 << true;
    QTest::newRow("non-digit in range") << QByteArray("0a") << 0 << 2 << 0 << false;
    // An underscore rejects the string even outside the range, although "04" with check digit 2
    // would pass by itself.
    QTest::newRow("_ outside the range") << QByteArray("04_") << 0 << 2 << 2 << false;
    // An empty range fails although the arithmetic over no digits would give the expected 0.
    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0 << false;
    QTest::newRow("range past the end") << QByteArray("04") << 0 << 3 << 2 << false;
    QTest::newRow("negative start") << QByteArray("04") << -1 << 2 << 2 << false;
}

void TestCodeline::mod10Recursive()
{
    QFETCH(QByteArray, digits);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, expected);
    // The leading "::" is needed because the test slot of the same name hides the global function
    // inside the class; the same goes for formatParticipant.
    QTEST(::mod10Recursive(digits, from, to, expected), "passes");
}

void TestCodeline::formatParticipant_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("participant");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("stripped");
    QTest::newRow("9_27") << 1 << QByteArray("010123453") << QByteArray("01-012345-3") << QByteArray("01-12345-3");
    QTest::newRow("Euro_Post") << 14 << QByteArray("010123453") << QByteArray("01-012345-3")
                               << QByteArray("01-12345-3");
    // Stripping removes the leading zeros of the middle part but leaves one digit, so "000000"
    // becomes "0" and not nothing.
    QTest::newRow("all zeros in the middle")
        << 1 << QByteArray("010000003") << QByteArray("01-000000-3") << QByteArray("01-0-3");
    QTest::newRow("5_15 unchanged") << 5 << QByteArray("12344") << QByteArray("12344") << QByteArray("12344");
    QTest::newRow("5_15_Plus unchanged") << 6 << QByteArray("00123") << QByteArray("00123") << QByteArray("00123");
    QTest::newRow("Rot_9_27 empty") << 7 << QByteArray("010123453") << QByteArray() << QByteArray();
    QTest::newRow("Euro_Bank empty") << 16 << QByteArray("010123453") << QByteArray() << QByteArray();
    QTest::newRow("eight characters: no last part")
        << 8 << QByteArray("01012345") << QByteArray("01-012345") << QByteArray("01-12345");
    // The first hyphen is written even when nothing follows it, whereas the second appears only if
    // a last part exists.
    QTest::newRow("short") << 1 << QByteArray("0") << QByteArray("0-") << QByteArray("0-");
}

void TestCodeline::formatParticipant()
{
    CodelineRecord r;
    QFETCH(int, type);
    r.type = type;
    QFETCH(QByteArray, participant);
    r.participant = participant;
    QTEST(::formatParticipant(r, false), "plain");
    QTEST(::formatParticipant(r, true), "stripped");
}

void TestCodeline::typeNames()
{
    QCOMPARE(codelineTypeName(CodelineUnknown), "Unbekannt");
    QCOMPARE(codelineTypeName(Codeline9_27), "9_27");
    QCOMPARE(codelineTypeName(CodelineEuroGutschriftPlus), "Euro_Gutschrift_Plus");
    QCOMPARE(codelineTypeName(CodelineEuroBank), "Euro_Bank");
    // One past the highest named layout and a negative value must both give the fallback name.
    QCOMPARE(codelineTypeName(17), "Unbekannt");
    QCOMPARE(codelineTypeName(-1), "Unbekannt");
}

// A layout added without a sample line would be classified but never shown
// to be read, filled and checked.
void TestCodeline::everyLayoutHasASample()
{
    QSet<int> covered;
    for (const Sample& s : validSamples())
        covered.insert(s.type);
    // Relies on the layout numbers running without gaps from the first to kCodelineTypeLast; a
    // number without a sample fails under its layout name.
    for (int type = Codeline9_27; type <= kCodelineTypeLast; ++type)
        QVERIFY2(covered.contains(type), codelineTypeName(type));
}

// No application object is created, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestCodeline)
#include "tst_codeline.moc"
