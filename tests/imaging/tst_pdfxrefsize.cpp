/*
 * Feeds short PDF byte strings to largestPdfTableSize and compares each result with the size
 * expected for that row. Some rows name a size in an object header, a /Size entry, an xref section
 * or the /Index of a cross-reference stream; others hold look-alikes that must count as 0. QtTest
 * calls largestTableSize once per row of largestTableSize_data.
 */
#include "imaging/PdfXrefSize.h"

#include <QtTest>

// The numbers by which a PDF file could make the reader allocate its
// cross-reference table, found in the raw bytes.
class TestPdfXrefSize : public QObject
{
    Q_OBJECT

private slots:
    void largestTableSize_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<qint64>("size");
        const QByteArray small = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                 "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                 "3 0 obj << /Type /Page /Parent 2 0 R >> endobj\n"
                                 "xref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n"
                                 "0000000058 00000 n \n0000000115 00000 n \n"
                                 "trailer << /Size 4 /Root 1 0 R >>\nstartxref\n163\n%%EOF\n";
        QTest::newRow("a small file as written") << small << qint64(4);
        // Object numbers start at 0, so a table reaching object 20000009 has 20000010 entries.
        QTest::newRow("an object numbered high (the fuzzer's find)")
            << QByteArray("%PDF-1.4\n20000009 0 obj << /Type /Pages >> endobj\n") << qint64(20000010);
        QTest::newRow("object header across lines") << QByteArray("%PDF-1.4\n12\n0\nobj\nendobj") << qint64(13);
        QTest::newRow("trailer size") << QByteArray("%PDF-1.4\ntrailer << /Size 9999999 >>") << qint64(9999999);
        QTest::newRow("a comment before the size")
            << QByteArray("%PDF-1.4\ntrailer << /Size % said later\n 77 >>") << qint64(77);
        // This % sits inside a string and opens no comment; taken for one, it would hide the 88.
        QTest::newRow("after a string with a percent sign")
            << QByteArray("%PDF-1.4\n<< /T (%) /Size 88 >>") << qint64(88);
        QTest::newRow("table section") << QByteArray("%PDF-1.4\nxref\n0 5000000\n") << qint64(5000000);
        QTest::newRow("second table section")
            << QByteArray("%PDF-1.4\nxref\n0 1\n0000000000 65535 f \n7 3\n") << qint64(10);
        // The keyword ends in "xref"; matched there, the offset would pass for a section ending at
        // 123456789 + 99.
        QTest::newRow("the offset after startxref is no section")
            << QByteArray("%PDF-1.4\nstartxref\n123456789 99\n%%EOF") << qint64(0);
        // Pairs of first number and count: 0 + 5 = 5, 1000 + 20 = 1020, and the larger end wins.
        QTest::newRow("stream index") << QByteArray("%PDF-1.4\n<< /Type /XRef /Index [0 5 1000 20] >>") << qint64(1020);
        QTest::newRow("negative size") << QByteArray("%PDF-1.4\ntrailer << /Size -5 >>") << qint64(0);
        QTest::newRow("endobj alone") << QByteArray("%PDF-1.4\n>> endobj\n") << qint64(0);
        QTest::newRow("a long number saturates")
            << QByteArray("%PDF-1.4\ntrailer << /Size 99999999999999999999999999 >>") << (qint64{1} << 40);
    }

    void largestTableSize()
    {
        QFETCH(QByteArray, pdf);
        QTEST(largestPdfTableSize(pdf), "size");
    }
};

QTEST_APPLESS_MAIN(TestPdfXrefSize)
#include "tst_pdfxrefsize.moc"
