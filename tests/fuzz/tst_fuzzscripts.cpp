// The fuzz targets keep one expression engine across inputs while
// FuzzScripts::mayChangeState says an input leaves nothing in it. A miss here
// makes an input's result depend on the inputs before it, and a fault found
// that way would not replay on its own.
#include "fuzz/targets/FuzzScripts.h"

#include <QtTest>

// Runs as a table: Qt Test calls the _data slot once, then the test slot once for each row, so a
// new rule needs just a row with the expression and the expected answer.
class TestFuzzScripts : public QObject
{
    Q_OBJECT
private slots:
    void mayChangeState_data();
    void mayChangeState();
};

void TestFuzzScripts::mayChangeState_data()
{
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<bool>("changes");

    // What scripts write: reading the scan, comparing, formatting.
    QTest::newRow("qr fields") << QByteArray("qr(\"IBAN\") + qrlc() + qr(3)") << false;
    QTest::newRow("methods") << QByteArray("betr().substr(0, 3).toUpperCase() + Math.max(1, 2)") << false;
    // The dots, the e and the x inside numbers must not be taken for member access or names.
    QTest::newRow("numbers") << QByteArray("1.5e3 + .5 + 0x1f + Number(betr()).toFixed(2)") << false;
    QTest::newRow("comparisons") << QByteArray("esrtyp() == 1 || esrtyp() !== 2 ? 'a' : \"b\"") << false;
    QTest::newRow("array literal") << QByteArray("[bc(), betr()].concat([1])") << false;
    QTest::newRow("unknown name") << QByteArray("nosuchfunction(1)") << false;
    // After C++ unescaping the second string is "\" = ". Its escaped quote does not end it, so the
    // equals sign is still text, as are the keywords in the first string.
    QTest::newRow("names in strings") << QByteArray("'var x = 1; this[\"y\"]++' + \"\\\" = \"") << false;

    // Anything that can leave a trace.
    QTest::newRow("assignment") << QByteArray("x = 1") << true;
    QTest::newRow("compound assignment") << QByteArray("x += 1") << true;
    // Ends like the comparison <=, yet it assigns.
    QTest::newRow("shift assignment") << QByteArray("x <<= 1") << true;
    // Not valid script, but the check must not let the === swallow the separate = that follows.
    QTest::newRow("comparison then assignment") << QByteArray("x === = 1") << true;
    QTest::newRow("increment") << QByteArray("x++") << true;
    QTest::newRow("decrement") << QByteArray("--x") << true;
    QTest::newRow("declaration") << QByteArray("var x") << true;
    QTest::newRow("const") << QByteArray("const x = 1") << true;
    QTest::newRow("delete") << QByteArray("delete Math.PI") << true;
    QTest::newRow("new") << QByteArray("new Date()") << true;
    QTest::newRow("this") << QByteArray("this.x") << true;
    QTest::newRow("changing member") << QByteArray("Object.freeze(Math)") << true;
    QTest::newRow("member after blank") << QByteArray("Object . freeze(Math)") << true;
    QTest::newRow("indexed member") << QByteArray("Object[\"freeze\"](Math)") << true;
    QTest::newRow("indexed member of a string") << QByteArray("'x'[\"constructor\"]") << true;
    QTest::newRow("indexed member of a literal") << QByteArray("({}[\"constructor\"])") << true;
    QTest::newRow("indexed member of a call") << QByteArray("qr(1)[\"x\"]") << true;
    // A vertical tab is white space in JavaScript, so the bracket still indexes Math and does not
    // open an array literal.
    QTest::newRow("indexed member after a vertical tab") << QByteArray("Math\v[\"x\"]") << true;
    QTest::newRow("call of a call") << QByteArray("qr(1)(2)") << true;
    // The comma operator yields the function itself, so this calls qr without its name standing
    // before the parenthesis.
    QTest::newRow("call of a group") << QByteArray("(0, qr)(2)") << true;
    QTest::newRow("escaped name") << QByteArray("\\u0076ar x") << true;
    QTest::newRow("template") << QByteArray("`${x}`") << true;
    QTest::newRow("Latin-1 name") << QByteArray("v\xe4r") << true;
    // The escaped quote stays inside the string and the next one closes it, so the assignment is
    // code. It is the counterpart of the "names in strings" row.
    QTest::newRow("string ends at its quote") << QByteArray("'a\\'' + (x = 1)") << true;
}

void TestFuzzScripts::mayChangeState()
{
    QFETCH(QByteArray, expression);
    QFETCH(bool, changes);
    QCOMPARE(FuzzScripts::mayChangeState(expression), changes);
}

QTEST_GUILESS_MAIN(TestFuzzScripts)
#include "tst_fuzzscripts.moc"
