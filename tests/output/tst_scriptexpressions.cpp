/*
 * Checks how ScriptExpressions evaluates script expressions over the values of a scan, how results
 * become strings, and what is left behind by errors and oversized results. The table-driven tests
 * share one path: a _data() function lists expressions with what is expected, and the test body
 * sets the scan values, evaluates and compares. Values have to be set before the expression that
 * reads them runs. An engine keeps its script globals between evaluations, so every test body
 * builds its own and no row can lean on another.
 */
#include "output/Codeline.h"
#include "output/ScriptExpressions.h"

#include <QtTest>

namespace {

const QStringList kQr0200 = {"SPC",  "0200",      "1",       "CH4431999123000889012",
                             "S",    "Alpha AG",  "Weg 1",   "",
                             "8000", "Zürich",    "CH",      "",
                             "",     "",          "",        "",
                             "",     "",          "12.50",   "CHF",
                             "S",    "Beta GmbH", "Gasse 2", ""};
const QStringList kQr0100 = {"SPC", "0100", "1", "CH4431999123000889012", "Alpha AG", "Weg 1"};

QString evaluated(ScriptExpressions& engine, const QByteArray& expression)
{
    QString result;
    QString error;
    if (!engine.evaluate(expression, &result, &error))
        qWarning() << "evaluation failed:" << error;
    return result;
}

} // namespace

// Qt Test runs x_data() first and then x() once for each row, pairing the two by name alone. A
// QFETCH has to repeat a column's name and type exactly, as a mismatch shows only at run time.
class TestScriptExpressions : public QObject
{
    Q_OBJECT
private slots:
    void qrFields_data();
    void qrFields();
    void qrLogsNameLookups();
    void codelineValues_data();
    void codelineValues();
    void valuesAndConversions_data();
    void valuesAndConversions();
    void scannedValuesArePrintable();
    void globalsPersist();
    void syntaxCheck_data();
    void syntaxCheck();
    void runTimeError();
    void runawayAllocationFails();
    void resultIsBounded_data();
    void resultIsBounded();
    void scannedTextIsHidden_data();
    void scannedTextIsHidden();
};

void TestScriptExpressions::qrFields_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("expected");

    QTest::newRow("name") << kQr0200 << QByteArray("qr(\"IBAN\")") << "CH4431999123000889012";
    QTest::newRow("name in lower case") << kQr0200 << QByteArray("qr(\"iban\")") << "CH4431999123000889012";
    QTest::newRow("field only in 0200") << kQr0200 << QByteArray("qr(\"CdTyp\")") << "S";
    QTest::newRow("non-ASCII field") << kQr0200 << QByteArray("qr('cdort')") << "Zürich";
    QTest::newRow("field beyond the lines") << kQr0200 << QByteArray("qr(\"Ustrd\")") << "";
    QTest::newRow("unknown name") << kQr0200 << QByteArray("qr(\"Nope\")") << "";
    // Indices count from 0, so 23 is the last one here. Outside that range, for NaN and for an
    // object, the answer is an empty string; undefined would show up as the word "undefined".
    QTest::newRow("index") << kQr0200 << QByteArray("qr(5)") << "Alpha AG";
    QTest::newRow("index out of range") << kQr0200 << QByteArray("qr(99)") << "";
    QTest::newRow("negative index") << kQr0200 << QByteArray("qr(-1)") << "";
    QTest::newRow("NaN index") << kQr0200 << QByteArray("qr(NaN)") << "";
    QTest::newRow("other argument type") << kQr0200 << QByteArray("qr({})") << "";
    QTest::newRow("line count") << kQr0200 << QByteArray("qrlc()") << QString::number(kQr0200.size());
    QTest::newRow("0100 lacks CdTyp") << kQr0100 << QByteArray("qr(\"CdTyp\")") << "";
    QTest::newRow("0100 CdName") << kQr0100 << QByteArray("qr(\"CdName\")") << "Alpha AG";
    // The second line is the version, which decides the line a name stands for. With 0300, or with
    // no second line at all, a name gives nothing, even though an IBAN line is present here.
    QTest::newRow("unknown version") << QStringList{"SPC", "0300", "1", "CH44"} << QByteArray("qr(\"IBAN\")") << "";
    QTest::newRow("single line has no version") << QStringList{"SPC"} << QByteArray("qr(\"QRType\")") << "";
    // The breaks stand between lines, not after the last one: the trailing break here comes from
    // the empty third line.
    QTest::newRow("all lines") << QStringList{"BCD", "001", ""} << QByteArray("qr()") << "BCD\r\n001\r\n";
    // An empty string plus the number 0 gives "0". Had qr() returned undefined, the sum would be
    // NaN.
    QTest::newRow("no lines") << QStringList{} << QByteArray("qr() + qrlc()") << "0";
    // A bill's fields are someone else's text: no control character of theirs
    // may reach the keyboard, while the line breaks of qr() are the script's.
    const QStringList crafted = {"SPC", "0200",
                                 QString::fromLatin1("A\t\b\bB\x1b\x7f\x85"
                                                     "C\rD")};
    // Tab and carriage return turn into a blank, while backspace, escape, 0x7f and 0x85 vanish: A,
    // tab, two backspaces and B give "A B".
    QTest::newRow("control characters of a field") << crafted << QByteArray("qr(2)") << "A BC D";
    QTest::newRow("control characters of all lines") << crafted << QByteArray("qr()") << "SPC\r\n0200\r\nA BC D";
}

void TestScriptExpressions::qrFields()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, expression);
    QFETCH(QString, expected);

    ScriptExpressions engine;
    engine.setQrLines(lines);
    QCOMPARE(evaluated(engine, expression), expected);
}

void TestScriptExpressions::qrLogsNameLookups()
{
    ScriptExpressions engine;
    engine.setQrLines(kQr0200);
    // Has to be announced before the call, and the test fails if the message does not come. It
    // shows the name in lower case and not the value found.
    QTest::ignoreMessage(QtDebugMsg, "qr(cdname) called");
    QCOMPARE(evaluated(engine, "qr('CdName')"), QString("Alpha AG"));
}

void TestScriptExpressions::codelineValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QByteArray>("expected");

    // Reads as 01, then the amount 0000012345 in hundredths, which gives 123.45, then the 8 that
    // p1() returns. The digits between > and + are refnr(), the nine after the blank tnr().
    const QByteArray orange = "0100000123458>000000000000000012345678903+ 010123453>";
    const QByteArray red = "000000000000000012345678903+ 001234570>";
    QTest::newRow("layout 1 esrtyp") << orange << QByteArray("esrtyp()") << QByteArray("1");
    QTest::newRow("layout 1 tnr") << orange << QByteArray("tnr()") << QByteArray("010123453");
    QTest::newRow("layout 1 clrnr") << orange << QByteArray("clrnr()") << QByteArray("");
    QTest::newRow("layout 1 fields") << orange << QByteArray("[bc(), betr(), p1(), refnr()].join('|')")
                                     << QByteArray("01|123.45|8|000000000000000012345678903");
    QTest::newRow("amount with comma") << orange << QByteArray("betr().replace(\".\", \",\")") << QByteArray("123,45");
    // A string "1" would give "11" here; 2 shows that esrtyp() returns a number.
    QTest::newRow("esrtyp is a number") << orange << QByteArray("esrtyp() + 1") << QByteArray("2");
    QTest::newRow("layout 7 esrtyp") << red << QByteArray("esrtyp()") << QByteArray("7");
    QTest::newRow("layout 7 tnr") << red << QByteArray("tnr()") << QByteArray("");
    QTest::newRow("layout 7 clrnr") << red << QByteArray("clrnr()") << QByteArray("001234570");
}

void TestScriptExpressions::codelineValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expression);
    QFETCH(QByteArray, expected);

    CodelineRecord record;
    QCOMPARE(parseCodeline(record, line), 0);
    ScriptExpressions engine;
    // A code line of another layout before must leave no trace.
    CodelineRecord other;
    parseCodeline(other, "000000000000000012345678903+ 001234570>");
    // This record's clrnr() is 001234570. The layout 1 row that expects an empty clrnr() fails if
    // the second setCodeline() only fills in fields and does not clear the others.
    engine.setCodeline(other);
    engine.setCodeline(record);
    QCOMPARE(evaluated(engine, expression), QString::fromLatin1(expected));
}

void TestScriptExpressions::valuesAndConversions_data()
{
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("expected");

    QTest::newRow("division by zero") << QByteArray("1/0") << "Infinity";
    QTest::newRow("fraction") << QByteArray("25/2") << "12.5";
    QTest::newRow("undefined") << QByteArray("undefined") << "undefined";
    QTest::newRow("empty expression") << QByteArray("") << "undefined";
    QTest::newRow("iban") << QByteArray("iban()") << "CH9300762011623852957";
    QTest::newRow("text decoded from UTF-8") << QByteArray("text()") << QString::fromUtf8("Grüezi");
    // The expression's bytes are read as Latin-1: 0xe9 alone is é there but is not valid UTF-8.
    // setText() takes UTF-8 instead, as the row above shows.
    QTest::newRow("Latin-1 source") << QByteArray("'\xe9t\xe9'.toUpperCase()") << QString::fromUtf8("ÉTÉ");
    QTest::newRow("outside Latin-1 kept")
        << QByteArray("'\\u0141 \\u20ac \\ud83d\\ude00'") << QString::fromUtf8("Ł € 😀");
    QTest::newRow("expression values are strings") << QByteArray("typeof iban()") << "string";
}

void TestScriptExpressions::valuesAndConversions()
{
    QFETCH(QByteArray, expression);
    QFETCH(QString, expected);

    ScriptExpressions engine;
    engine.setIban("CH9300762011623852957");
    engine.setText(QString::fromUtf8("Grüezi").toUtf8());
    QCOMPARE(evaluated(engine, expression), expected);
}

void TestScriptExpressions::scannedValuesArePrintable()
{
    ScriptExpressions engine;
    // The literal is split because a hex escape takes every hex digit that follows: \x08 and 0076
    // in one piece would be a single escape.
    engine.setIban("CH93\x1b\x08"
                   "0076");
    engine.setText(QString::fromUtf8("Łukasz\r\nŠkoda\t€\a").toUtf8());
    QCOMPARE(evaluated(engine, "iban()"), QString("CH930076"));
    QCOMPARE(evaluated(engine, "text()"), QString::fromUtf8("Łukasz Škoda €"));
}

void TestScriptExpressions::globalsPersist()
{
    ScriptExpressions engine;
    QCOMPARE(evaluated(engine, "var counter = 41"), QString("undefined"));
    QCOMPARE(evaluated(engine, "++counter"), QString("42"));
}

void TestScriptExpressions::syntaxCheck_data()
{
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<bool>("valid");

    QTest::newRow("call") << QByteArray("betr().replace('.', ',')") << true;
    // The unknown name is noticed only when the call runs, so a check that runs nothing has to
    // accept it.
    QTest::newRow("run-time error is no syntax error") << QByteArray("nosuchfunction()") << true;
    QTest::newRow("unbalanced parenthesis") << QByteArray("betr(") << false;
    QTest::newRow("unterminated string") << QByteArray("'abc") << false;
}

void TestScriptExpressions::syntaxCheck()
{
    QFETCH(QByteArray, expression);
    QFETCH(bool, valid);

    ScriptExpressions engine;
    QString error;
    QCOMPARE(engine.checkSyntax(expression, &error), valid);
    if (!valid)
        QVERIFY2(error.startsWith(QString::fromUtf8("Ungültiger Ausdruck: ")) && error.contains("SyntaxError"),
                 qPrintable(error));
    // The check runs nothing: the engine is still usable and unchanged.
    QCOMPARE(evaluated(engine, "typeof counter"), QString("undefined"));
}

void TestScriptExpressions::runTimeError()
{
    ScriptExpressions engine;
    QString result = "previous";
    QString error;
    QVERIFY(!engine.evaluate("nosuchfunction()", &result, &error));
    QVERIFY2(error.startsWith("Fehler in Ausdruck \"nosuchfunction()\": ReferenceError"), qPrintable(error));
    // A failure leaves the caller's string as it was. Only the return value tells whether the text
    // is a new result.
    QCOMPARE(result, QString("previous"));
    QCOMPARE(evaluated(engine, "1+1"), QString("2"));
}

void TestScriptExpressions::runawayAllocationFails()
{
    ScriptExpressions engine;
    QString error;
    // The string doubles each round, so the loop ends only when the engine refuses to let it grow;
    // s.length is never reached. The result pointer may be null when the value is not wanted.
    QVERIFY(!engine.evaluate("var s = 'x'; while (true) s = s + s; s.length", nullptr, &error));
    QVERIFY2(error.startsWith("Fehler in Ausdruck"), qPrintable(error));
    QCOMPARE(evaluated(engine, "'still ' + 'working'"), QString("still working"));
}

void TestScriptExpressions::resultIsBounded_data()
{
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<int>("bytes"); // of the value in the engine
    QTest::addColumn<bool>("accepted");
    QTest::newRow("at the bound") << QByteArray("'x'.repeat(65536)") << 65536 << true;
    QTest::newRow("one byte over") << QByteArray("'x'.repeat(65537)") << 65537 << false;
    // Two bytes each in the engine: the bound is on what it holds.
    QTest::newRow("umlauts over") << QByteArray("'\\u00fc'.repeat(40000)") << 80000 << false;
    QTest::newRow("twenty million") << QByteArray("'x'.repeat(20000000)") << 20000000 << false;
    QTest::newRow("twenty million thrown") << QByteArray("throw 'x'.repeat(20000000)") << 20000000 << false;
}

void TestScriptExpressions::resultIsBounded()
{
    QFETCH(QByteArray, expression);
    QFETCH(int, bytes);
    QFETCH(bool, accepted);
    ScriptExpressions engine;
    QString result = "previous";
    QString error;
    QString message;
    // evaluate() returns false both for a refused result and for a throw, so the expression's
    // first word tells the test which message to expect. A thrown value is cut to the bound, and
    // its bytes column is not used.
    const bool thrown = expression.startsWith("throw");
    if (!accepted && !thrown)
        QTest::ignoreMessage(
            QtWarningMsg, qPrintable(QString("EVAL result of %1 bytes refused: longer than 65536 bytes").arg(bytes)));
    QCOMPARE(engine.evaluate(expression, &result, &error, &message), accepted);
    if (accepted) {
        QCOMPARE(result.size(), bytes);
    } else if (thrown) {
        // A thrown value is a message: its start, marked as cut.
        QCOMPARE(message, QString(65536, 'x') + QChar(0x2026));
    } else {
        QCOMPARE(result, QString("previous"));
        QCOMPARE(message, QString::fromUtf8("Ergebnis von %1 Bytes ist länger als 65536 Bytes").arg(bytes));
    }
}

// What an engine message may show of a QR bill after a script put its values
// into it.
void TestScriptExpressions::scannedTextIsHidden_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");
    const QString unchanged = "ReferenceError: identifier 'nosuchfunction' undefined";
    // Nothing is hidden, although nosuchfunction contains "ch" and the bill has the country CH: a
    // value that short stays visible inside a word.
    QTest::newRow("engine's own words") << unchanged << unchanged;
    QTest::newRow("a name") << "Error: Beta GmbH" << QString::fromUtf8("Error: …");
    QTest::newRow("in other case") << "BETA gmbh?" << QString::fromUtf8("…?");
    QTest::newRow("part of a word") << "Error: ürich" << QString::fromUtf8("Error: …");
    QTest::newRow("glued to other text") << "KundeBeta-Zürichx" << QString::fromUtf8("Kunde…-…x");
    // Betrag stays whole although it begins like Beta GmbH, since three letters in common are not
    // enough. 12.50 is hidden even with letters on both sides.
    QTest::newRow("short value glued") << "Betrag12.50EUR" << QString::fromUtf8("Betrag…EUR");
    QTest::newRow("IBAN and amount") << "CH4431999123000889012 12.50" << QString::fromUtf8("… …");
    // Only the start is searched (and logged); the cut is marked.
    QTest::newRow("long message") << "x " + QString(2000, 'y') << "x " + QString(998, 'y') + QChar(0x2026);
}

void TestScriptExpressions::scannedTextIsHidden()
{
    QFETCH(QString, message);
    QFETCH(QString, logged);
    ScriptExpressions engine;
    engine.setQrLines(kQr0200);
    QCOMPARE(engine.withoutScannedText(message), logged);
}

QTEST_GUILESS_MAIN(TestScriptExpressions)
#include "tst_scriptexpressions.moc"
