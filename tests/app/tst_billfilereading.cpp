#include "app/BillFileReading.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// A file the user opens to pick from: a picture with a QR bill gives its
// bill, a photo of a slip its code line, an IBAN print its IBAN, each with
// the result code it is typed as; a picture with none of them gives nothing.
class TestBillFileReading : public QObject
{
    Q_OBJECT

private slots:
    void picture_data();
    void picture();
    void notAPicture();
};

namespace {

QString dataFile(const QString& name)
{
    return qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/tests/data/" + name;
}

QByteArray dataPath()
{
    return qgetenv("ZETTIK_BIN_DIR");
}

} // namespace

void TestBillFileReading::picture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("bills");
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<QString>("text"); // a part of the text typed

    QTest::newRow("QR bill") << "qr-bill.png" << 1 << 1 << "SPC";
    QTest::newRow("code line") << "codeline.png" << 1 << 2 << "042>075329261265206427928775741+607621687>";
    QTest::newRow("IBAN") << "iban-label.png" << 1 << 3 << "CH6000316788437037424";
    QTest::newRow("plain text") << "plain-text.png" << 0 << 0 << "";
}

void TestBillFileReading::picture()
{
    QFETCH(QString, file);
    QFETCH(int, bills);
    const BillDocument document = readFileForBills(dataFile(file), QByteArray(), dataPath());
    QCOMPARE(int(document.error), int(BillDocumentError::None));
    QVERIFY(document.isPicture);
    QCOMPARE(document.bills.size(), bills);
    if (bills == 0) {
        QCOMPARE(document.pagesWithoutBill, QList<int>{1});
        return;
    }
    const DocumentBill& bill = document.bills.first();
    QTEST(int(bill.resultCode), "resultCode");
    QFETCH(QString, text);
    QVERIFY2(bill.text.contains(text), qPrintable(bill.text));
    QVERIFY(!bill.paymentPart.isNull());
    if (bill.resultCode == 2) {
        // The list shows the slip's reference, as the line holds it.
        QCOMPARE(bill.reference, QString("075329261265206427928775741"));
    }
}

void TestBillFileReading::notAPicture()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Zahlbar bis 31. Januar\n");
    file.close();
    const BillDocument document = readFileForBills(path, QByteArray(), dataPath());
    QCOMPARE(int(document.error), int(BillDocumentError::Unreadable));
    QVERIFY(!document.detail.isEmpty());
    QCOMPARE(int(readFileForBills(dir.path(), QByteArray(), dataPath()).error), int(BillDocumentError::Unreadable));
}

QTEST_GUILESS_MAIN(TestBillFileReading)
#include "tst_billfilereading.moc"
