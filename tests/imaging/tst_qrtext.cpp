/*
 * Checks how decodeQrText() turns payload bytes into text. After a first line BCD, the third line
 * selects the character set; without a known number there, or with another first line, the bytes
 * are read as UTF-8. Most rows end in a non-ASCII byte whose result shows which decoder was used.
 */
#include "imaging/QrText.h"

#include <QtTest>

class TestQrText : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
};

void TestQrText::decode_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    const QString eAcute(QChar(0xE9));
    const QString invalid(QChar(0xFFFD));
    // The lone byte 0xE9 tells the cases apart: it is é in Latin-1 but an incomplete sequence in
    // UTF-8, which decodes to U+FFFD.
    QTest::newRow("charset 2 is latin-1") << QByteArray("BCD\n002\n2\nSCT\n\xE9") << "BCD\n002\n2\nSCT\n" + eAcute;
    QTest::newRow("charset 1 is utf-8") << QByteArray("BCD\n002\n1\nSCT\n\xE9") << "BCD\n002\n1\nSCT\n" + invalid;
    QTest::newRow("charset 1, utf-8 text") << QByteArray("BCD\n002\n1\nSCT\n\xC3\xA9") << "BCD\n002\n1\nSCT\n" + eAcute;
    QTest::newRow("charset with blanks") << QByteArray("BCD\n002\n 2 \n\xE9") << "BCD\n002\n 2 \n" + eAcute;
    // 0xA4 is one of the few codes where Latin-9 differs from Latin-1: here it is the euro sign.
    QTest::newRow("charset 8 is latin-9")
        << QByteArray("BCD\n002\n8\n\xA4") << QString("BCD\n002\n8\n") + QChar(0x20AC);
    QTest::newRow("charset 5 is cyrillic")
        << QByteArray("BCD\n002\n5\n\xB0") << QString("BCD\n002\n5\n") + QChar(0x0410);
    QTest::newRow("unknown charset 9") << QByteArray("BCD\n002\n9\n\xE9") << "BCD\n002\n9\n" + invalid;
    QTest::newRow("charset not a number") << QByteArray("BCD\n002\nx2\n\xE9") << "BCD\n002\nx2\n" + invalid;
    QTest::newRow("two lines") << QByteArray("BCD\n\xE9") << "BCD\n" + invalid;
    QTest::newRow("BV01 ignores the charset") << QByteArray("BV01\n002\n2\n\xE9") << "BV01\n002\n2\n" + invalid;
    QTest::newRow("other payload") << QByteArray("SPC\n0200\n1\nM\xC3\xBCller")
                                   << QString::fromUtf8("SPC\n0200\n1\nMüller");
    QTest::newRow("empty") << QByteArray() << QString();
    // A NUL byte inside a payload ends neither the text nor the decoding.
    const QString nul(QChar(0));
    // The length is given because the constructor would otherwise stop at the NUL: 10 bytes before
    // it, the NUL, x and two for é make 14.
    QTest::newRow("NUL in utf-8 payload")
        << QByteArray("SPC\n0200\n1\0x\xC3\xA9", 14) << "SPC\n0200\n1" + nul + "x" + eAcute;
    QTest::newRow("NUL in charset 2") << QByteArray("BCD\n002\n2\n\0\xE9", 12) << "BCD\n002\n2\n" + nul + eAcute;
    QTest::newRow("NUL in charset 7 as in charset 2")
        << QByteArray("BCD\n002\n7\n\0A", 12) << "BCD\n002\n7\n" + nul + "A";
}

void TestQrText::decode()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QCOMPARE(decodeQrText(payload), text);
}

QTEST_APPLESS_MAIN(TestQrText)
#include "tst_qrtext.moc"
