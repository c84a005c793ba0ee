/*
 * Compares what the bill reader extracts from generated PDFs, hand-written payloads and page
 * pictures with known values. initTestCase must come first: it has an external script fill a
 * temporary folder with PDFs and loads the script's truth.json, which the later slots share
 * through m_dir and m_truth. Qt Test calls it before the other slots and runs none of them if it
 * fails. Each _data function supplies the rows its namesake slot fetches. The picture test goes
 * one step further, turning a PDF page into an image and, for some rows, into a simulated photo
 * before reading it. Both node and pdftoppm must be installed.
 */
#include "imaging/BillDocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// PDF invoices drawn by an independent QR-bill library (tests/support/
// make-bill-pdfs.mjs): every bill of every page must come out with the
// fields its maker put in, and hostile documents must be refused before
// they cost anything.
class TestBillDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsEveryBill_data();
    void readsEveryBill();
    void password_data();
    void password();
    void refusesHostileDocuments_data();
    void refusesHostileDocuments();
    void summarises_data();
    void summarises();
    void picturesOfPages_data();
    void picturesOfPages();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Deleted with its contents when the test object is destroyed, so files made by one slot stay
    // available to the next.
    QTemporaryDir m_dir;
    // Keyed by PDF file name; each value holds the page count, the expected bills, the pages
    // without one and, if the file needs it, the password.
    QJsonObject m_truth;
};

void TestBillDocument::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString script = QString::fromLocal8Bit(qgetenv("ZETTIK_SOURCE_DIR")) + "/tests/support/make-bill-pdfs.mjs";
    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedChannels);
    node.start("node", {script, m_dir.path()});
    // Also false when node could not be started at all, so a missing installation fails here with
    // the same message.
    QVERIFY2(node.waitForFinished(120000), "node did not finish");
    QCOMPARE(node.exitCode(), 0);
    QFile truth(path("truth.json"));
    QVERIFY(truth.open(QIODevice::ReadOnly));
    m_truth = QJsonDocument::fromJson(truth.readAll()).object();
    // Malformed JSON gives a null document, whose object is empty, so this catches a parse failure
    // too.
    QVERIFY(!m_truth.isEmpty());
}

void TestBillDocument::readsEveryBill_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("dpi");
    for (const QString& file : m_truth.keys()) {
        // Every generated file is read at two resolutions, since a code readable at 200 dpi might
        // be lost at 150.
        for (double dpi : {150.0, 200.0})
            QTest::addRow("%s at %d dpi", qPrintable(file), int(dpi)) << file << dpi;
    }
}

void TestBillDocument::readsEveryBill()
{
    QFETCH(QString, file);
    QFETCH(double, dpi);
    const QJsonObject truth = m_truth.value(file).toObject();
    BillDocumentLimits limits;
    limits.dpi = dpi;
    // A file with no password entry in the truth yields an empty string here, so the same call
    // serves locked and open files.
    const BillDocument document = readBillFile(path(file), truth.value("password").toString().toUtf8(), limits);
    QCOMPARE(int(document.error), int(BillDocumentError::None));
    QCOMPARE(document.pageCount, truth.value("pages").toInt());
    const QJsonArray expected = truth.value("bills").toArray();
    // Must precede the loop: QCOMPARE leaves the function on a mismatch, which keeps at(i) within
    // range. Bills are then matched by position, so their order counts as well.
    QCOMPARE(document.bills.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject bill = expected.at(i).toObject();
        const DocumentBill& found = document.bills.at(i);
        QCOMPARE(found.creditor, bill.value("creditor").toString());
        QCOMPARE(found.amount, bill.value("amount").toString());
        QCOMPARE(found.currency, bill.value("currency").toString());
        QCOMPARE(found.reference, bill.value("reference").toString());
        QVERIFY(found.text.startsWith("SPC"));
        QVERIFY(!found.paymentPart.isNull());
        // The same width bound holds at either resolution; the picture must not grow with the dpi.
        QVERIFY(found.paymentPart.width() <= 480);
    }
    QList<int> withoutBill;
    for (const QJsonValue& page : truth.value("pagesWithoutBill").toArray())
        withoutBill << page.toInt();
    QCOMPARE(document.pagesWithoutBill, withoutBill);
}

void TestBillDocument::password_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("bills");
    // An absent password and a wrong one are told apart, so the caller can know whether to ask for
    // the first time or again.
    QTest::newRow("none given") << QByteArray() << int(BillDocumentError::NeedsPassword) << 0;
    QTest::newRow("wrong") << QByteArray("falsch") << int(BillDocumentError::WrongPassword) << 0;
    QTest::newRow("right") << QByteArray("geheim") << int(BillDocumentError::None) << 1;
}

void TestBillDocument::password()
{
    QFETCH(QByteArray, password);
    const BillDocument document = readBillFile(path("password.pdf"), password);
    QTEST(int(document.error), "error");
    QTEST(int(document.bills.size()), "bills");
}

void TestBillDocument::refusesHostileDocuments_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<int>("error");
    // An unreadable file becomes an empty array, which is expected to be Damaged, so the rows
    // wanting TooManyPages or PageTooLarge would fail instead of passing unnoticed.
    auto file = [this](const QString& name) {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray invoice = file("invoice.pdf");
    QTest::newRow("10000 pages") << file("many-pages.pdf") << int(BillDocumentError::TooManyPages);
    QTest::newRow("a page of 10 m x 10 m") << file("huge-page.pdf") << int(BillDocumentError::PageTooLarge);
    QTest::newRow("not a PDF") << QByteArray("PK\x03\x04 a zip file") << int(BillDocumentError::Damaged);
    QTest::newRow("only the signature") << QByteArray("%PDF-1.7\n") << int(BillDocumentError::Damaged);
    QTest::newRow("empty") << QByteArray() << int(BillDocumentError::Damaged);
    // 300 bytes that made the reader allocate 1.3 GB for its object table.
    QTest::newRow("object 20000009") << QByteArray(
                                            "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                            "20000009 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
                                            "trailer << /Root 1 0 R >>\n%%EOF\n")
                                     << int(BillDocumentError::Damaged);
    // 64 MiB of blanks plus the nine signature bytes make 67108873 bytes. The expected error is
    // Unreadable, not Damaged: size is the reason for refusal, not content.
    QTest::newRow("larger than the bound")
        << QByteArray("%PDF-1.7\n") + QByteArray(64 * 1024 * 1024, ' ') << int(BillDocumentError::Unreadable);
    // A cut file still opens (poppler rebuilds the cross-reference table);
    // what matters is that it neither crashes nor claims a bill it lost.
    QTest::newRow("cut in the middle") << invoice.left(invoice.size() / 2) << -1;
}

void TestBillDocument::refusesHostileDocuments()
{
    QFETCH(QByteArray, pdf);
    QFETCH(int, error);
    const BillDocument document = readPdfBills(pdf);
    // A row with error -1 accepts whatever outcome the reader reports; only the check on the
    // bills' text below applies to it.
    if (error >= 0) {
        QCOMPARE(int(document.error), error);
        QVERIFY(document.bills.isEmpty());
        QVERIFY(!document.detail.isEmpty());
    }
    for (const DocumentBill& bill : document.bills)
        QVERIFY(bill.text.startsWith("SPC"));
}

void TestBillDocument::summarises_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("payment");
    QTest::addColumn<QStringList>("summary"); // creditor, amount, currency, reference

    // Lines 11-17 (the final creditor) and 20-26 (the debtor) stay empty.
    const QByteArray spc = "SPC\n0200\n1\nCH4431999123000889012\nS\nMüller & Partner\nBahnhofstrasse\n7\n8001\n"
                           "Zürich\nCH\n\n\n\n\n\n\n\n1199.95\nCHF\n\n\n\n\n\n\n\nQRR\n"
                           "210000000003139471430009017\n\nEPD";
    const QStringList spcSummary = {"Müller & Partner", "1199.95", "CHF", "210000000003139471430009017"};
    // Real bills end their lines with CR LF, others with LF alone.
    QTest::newRow("QR bill, CR LF") << QByteArray(spc).replace("\n", "\r\n") << true << spcSummary;
    QTest::newRow("QR bill, LF") << spc << true << spcSummary;
    // Here currency and amount share one line: EUR12.50 must be split into "12.50" and "EUR".
    const QByteArray sepa = "BCD\n002\n1\nSCT\nBICBICXX\nStadtwerke Konstanz\nDE89370400440532013000\nEUR12.50\n\n"
                            "RF18539007547034\nAbschlag";
    QTest::newRow("SEPA transfer") << sepa << true
                                   << QStringList{"Stadtwerke Konstanz", "12.50", "EUR", "RF18539007547034"};
    QTest::newRow("a link is no bill") << QByteArray("https://example.invalid/invoice/42") << false
                                       << QStringList{"", "", "", ""};
    // The header alone decides that this is a payment; the lines it lacks must come out as empty
    // strings.
    QTest::newRow("only a header") << QByteArray("SPC") << true << QStringList{"", "", "", ""};
}

void TestBillDocument::summarises()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, summary);
    bool payment = false;
    // Page 3 is an arbitrary number that must be handed through, even for a payload that is no
    // bill.
    const DocumentBill bill = billFromPayload(payload, 3, &payment);
    QTEST(payment, "payment");
    QCOMPARE(bill.page, 3);
    QCOMPARE(QStringList({bill.creditor, bill.amount, bill.currency, bill.reference}), summary);
}

// A photo of a printed bill as a phone takes it: 12 megapixels, the page a
// few degrees turned and seen a little from the side, lit unevenly.
QImage photographed(const QImage& page, double degrees)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(90, 80, 70)); // the desk
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QTransform perspective;
    // The divisor is 1 + 0.00002x + 0.00001y in page pixels: at (1000, 1000) it is 1.03, which
    // moves the point to about (971, 971).
    perspective.setMatrix(1.0, 0.0, 0.00002, 0.0, 1.0, 0.00001, 0.0, 0.0, 1.0);
    const double scale = 2800.0 / page.height();
    QTransform place;
    // Read from the last call to the first: the page is centred on the origin, scaled, turned,
    // then moved to the middle of the photo. Centring first makes it turn about its own middle.
    place.translate(2000, 1500)
        .rotate(degrees)
        .scale(scale, scale)
        .translate(-page.width() / 2.0, -page.height() / 2.0);
    // Qt applies the left factor first, so the perspective acts on the page's own coordinates
    // before it is placed.
    painter.setTransform(perspective * place);
    painter.drawImage(0, 0, page);
    // Otherwise the shading would be turned and scaled with the page instead of covering the whole
    // photo.
    painter.resetTransform();
    QLinearGradient light(0, 0, 4000, 3000);
    light.setColorAt(0, QColor(255, 255, 255, 0));
    // At the far corner black covers 110/255, about 43 percent, so white paper drops from 255 to
    // roughly 145.
    light.setColorAt(1, QColor(0, 0, 0, 110));
    painter.fillRect(photo.rect(), light);
    return photo;
}

void TestBillDocument::picturesOfPages_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("dpi");
    QTest::newRow("screenshot at 96 dpi") << "page" << 96;
    QTest::newRow("page scanned at 150 dpi") << "page" << 150;
    QTest::newRow("page scanned at 300 dpi") << "page" << 300;
    QTest::newRow("photo, turned 3 degrees") << "photo" << 150;
    QTest::newRow("photo, turned -4 degrees") << "photo-4" << 150;
}

void TestBillDocument::picturesOfPages()
{
    QFETCH(QString, how);
    QFETCH(int, dpi);
    // Kind and resolution both go into the name, so no row overwrites another's picture.
    const QString page = m_dir.filePath(QStringLiteral("page-%1-%2").arg(how).arg(dpi));
    QProcess pdftoppm;
    // Renders page 2 only; -singlefile keeps the page number out of the output name, which is why
    // adding ".png" below finds it.
    pdftoppm.start("pdftoppm", {"-r", QString::number(dpi), "-gray", "-png", "-f", "2", "-l", "2", "-singlefile",
                                path("invoice.pdf"), page});
    QVERIFY(pdftoppm.waitForFinished(60000));
    QCOMPARE(pdftoppm.exitCode(), 0);
    QString picture = page + ".png";
    if (how.startsWith("photo")) {
        const QImage photo = photographed(QImage(picture), how == "photo" ? 3.0 : -4.0);
        picture = page + "-photo.jpg";
        QVERIFY(photo.save(picture, "JPEG", 85));
    }
    const BillDocument document = readBillFile(picture);
    QCOMPARE(int(document.error), int(BillDocumentError::None));
    QVERIFY(document.isPicture);
    // Only page 2 was rendered, so the first bill listed for invoice.pdf has to be the one on that
    // page.
    QCOMPARE(document.bills.size(), 1);
    const QJsonObject truth = m_truth.value("invoice.pdf").toObject().value("bills").toArray().first().toObject();
    QCOMPARE(document.bills.first().creditor, truth.value("creditor").toString());
    QCOMPARE(document.bills.first().reference, truth.value("reference").toString());
}

// No display is needed: painting images and gradients on a QImage works without a QGuiApplication,
// whereas drawing text would require one.
QTEST_GUILESS_MAIN(TestBillDocument)
#include "tst_billdocument.moc"
