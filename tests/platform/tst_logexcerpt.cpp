/*
 * Checks the quoting, escaping and shortening of logExcerpt by comparing whole results, from a
 * table for QString values and directly for raw bytes.
 */
#include "platform/LogExcerpt.h"

#include <QTest>

// What an outside value may put into one log line: bounded, one line, and
// still recognisable for whoever reads the log.
class TestLogExcerpt : public QObject
{
    Q_OBJECT

private slots:
    void excerpt_data();
    void excerpt();
    void bytes();
};

void TestLogExcerpt::excerpt_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("short value as it is") << "Müller & Partner"
                                          << "\"Müller & Partner\"";
    QTest::newRow("empty") << ""
                           << "\"\"";
    QTest::newRow("line break cannot start a forged line") << "a\nWRN: forged"
                                                           << "\"a\\u000aWRN: forged\"";
    // The value is say "\" and each of its two quotes and its backslash gains one backslash.
    QTest::newRow("quote and backslash escaped") << "say \"\\\""
                                                 << "\"say \\\"\\\\\\\"\"";
    QTest::newRow("exactly at the bound") << QString(200, 'x') << "\"" + QString(200, 'x') + "\"";
    // Only the first 200 characters are kept, while the number in brackets is the full length; the
    // mark stands outside the closing quote.
    QTest::newRow("past the bound: start and length")
        << QString(300000, 'A') << "\"" + QString(200, 'A') + "\"… (300000 characters)";
}

void TestLogExcerpt::excerpt()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(logExcerpt(value), expected);
}

void TestLogExcerpt::bytes()
{
    QCOMPARE(logExcerpt(QByteArray("\x01ok", 3)), QStringLiteral("\"\\u0001ok\""));
    // The byte overload keeps the same bound: 1 << 20 is 1048576, of which 200 remain.
    QCOMPARE(logExcerpt(QByteArray(1 << 20, 'z')), "\"" + QString(200, 'z') + "\"… (1048576 characters)");
}

QTEST_GUILESS_MAIN(TestLogExcerpt)
#include "tst_logexcerpt.moc"
