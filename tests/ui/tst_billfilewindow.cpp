/*
 * Feeds the bill window prepared results instead of real files and checks the list, the status
 * text and the signals that follow. A reader lambda hands back a BillDocument for whatever path is
 * opened, and sigRead tells the test that the window has taken the result in. The outcomes of
 * reading are data rows run through one test body, while password and typing behaviour have tests
 * of their own. The spies have to exist before the file is opened, since they count only what is
 * emitted after their creation.
 */
#include "ui/BillFileWindow.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The creditor is also the last line of the text, so typed text tells which bill it came from:
// "Zweite AG" gives "SPC\r\n0200\r\n1\r\nZweite AG". The filled image gives the list row something
// to make its icon from.
DocumentBill bill(const QString& creditor, const QString& amount, int page)
{
    DocumentBill b;
    b.page = page;
    b.creditor = creditor;
    b.amount = amount;
    b.currency = "CHF";
    // 27 digits, which the list is expected to show as one group of 2 and five groups of 5.
    b.reference = "210000000003139471430009017";
    b.text = "SPC\r\n0200\r\n1\r\n" + creditor;
    b.paymentPart = QImage(480, 340, QImage::Format_Grayscale8);
    b.paymentPart.fill(200);
    return b;
}

// The detail is set for every error, so the row for an unreadable file can look for it behind the
// colon of the status text.
BillDocument document(BillDocumentError error, QList<DocumentBill> bills, QList<int> without = {}, int pages = 1)
{
    BillDocument d;
    d.error = error;
    d.bills = std::move(bills);
    d.pagesWithoutBill = std::move(without);
    d.pageCount = pages;
    d.detail = "detail";
    return d;
}

} // namespace

// What the window says and does for each outcome of reading a file, and that
// nothing is typed before the user asks.
class TestBillFileWindow : public QObject
{
    Q_OBJECT

private slots:
    void saysWhatItFound_data();
    void saysWhatItFound();
    void asksForThePassword();
    void typesOnlyTheChosenBill();
    void eachLanguage_data();
    void eachLanguage();

private:
    static void openWith(BillFileWindow& window, const BillDocument& result)
    {
        window.setReader([result](const QString&, const QByteArray&) { return result; });
        QSignalSpy read(&window, &BillFileWindow::sigRead);
        window.openFile("/tmp/rechnung.pdf");
        // The wait counts only a signal that arrives while it runs, so the window has to report
        // after openFile has returned.
        QVERIFY(read.wait(5000));
    }
};

void TestBillFileWindow::saysWhatItFound_data()
{
    QTest::addColumn<BillDocument>("result");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("status"); // a part of the status text

    const DocumentBill a = bill("Müller & Partner Treuhand", "1199.95", 2);
    // The empty amount is what makes the second list row say "ohne Betrag".
    const DocumentBill b = bill("Ticino Gas SA", "", 3);
    QTest::newRow("two bills, a page without")
        << document(BillDocumentError::None, {a, b}, {1}, 3) << 2 << "Seiten ohne Einzahlungsschein: 1";
    QTest::newRow("no bill at all") << document(BillDocumentError::None, {}, {1, 2}, 2) << 0
                                    << "In dieser Datei ist kein Einzahlungsschein.";
    QTest::newRow("damaged") << document(BillDocumentError::Damaged, {}) << 0 << "beschädigt";
    QTest::newRow("too many pages") << document(BillDocumentError::TooManyPages, {}, {}, 10000) << 0 << "(10000)";
    QTest::newRow("unreadable") << document(BillDocumentError::Unreadable, {}) << 0
                                << "Die Datei kann nicht gelesen werden: detail";
    // An error and a bill together: the bill stays listed and can be typed, although the status
    // reports the time limit.
    QTest::newRow("stopped, keeps what it found")
        << document(BillDocumentError::TimeUp, {a}, {}, 600) << 1 << "zu lange";
}

void TestBillFileWindow::saysWhatItFound()
{
    QFETCH(BillDocument, result);
    BillFileWindow window(Language::German);
    openWith(window, result);
    QTEST(window.list()->count(), "rows");
    QFETCH(QString, status);
    QVERIFY2(window.statusText().contains(status), qPrintable(window.statusText()));
    // The button depends on the list alone, not on the error.
    QCOMPARE(window.typeButton()->isEnabled(), window.list()->count() > 0);
    if (window.list()->count() > 0) {
        const QString first = window.list()->item(0)->text();
        // An "&" is text here, not a mnemonic.
        QVERIFY(first.startsWith("Müller & Partner Treuhand\nCHF 1199.95"));
        QVERIFY(first.contains("Referenz 21 00000 00003 13947 14300 09017"));
        QVERIFY(!window.list()->item(0)->icon().isNull());
    }
    if (window.list()->count() > 1)
        QVERIFY(window.list()->item(1)->text().contains("ohne Betrag"));
}

// The reader is first called with an empty password, which leads to the question with wrongBefore
// false; "falsch" leads to a second one with true, and "geheim" yields the bill. The attempts are
// compared right after sigRead, so the signal is expected once the asking is over.
void TestBillFileWindow::asksForThePassword()
{
    BillFileWindow window(Language::German);
    QList<QByteArray> tried;
    window.setReader([&tried](const QString&, const QByteArray& password) {
        tried << password;
        if (password.isEmpty())
            return document(BillDocumentError::NeedsPassword, {});
        if (password != "geheim")
            return document(BillDocumentError::WrongPassword, {});
        return document(BillDocumentError::None, {bill("Alpine Software Ltd", "12.50", 1)});
    });
    QList<bool> asked;
    // Enough for two questions; a third would call takeFirst on an empty list, which QList does
    // not allow.
    QList<QByteArray> answers = {"falsch", "geheim"};
    window.setPasswordAsker([&](bool wrongBefore) {
        asked << wrongBefore;
        return answers.takeFirst();
    });
    QSignalSpy read(&window, &BillFileWindow::sigRead);
    window.openFile("/tmp/geschuetzt.pdf");
    QVERIFY(read.wait(5000));
    QCOMPARE(tried, QList<QByteArray>({"", "falsch", "geheim"}));
    QCOMPARE(asked, QList<bool>({false, true}));
    QCOMPARE(window.list()->count(), 1);

    // Giving up leaves the window saying why it shows nothing.
    window.setPasswordAsker([](bool) { return QByteArray(); });
    // The reader from above is still in place and rejects the empty password; the empty answer has
    // to end the asking instead of starting another round.
    window.openFile("/tmp/geschuetzt.pdf");
    QVERIFY(read.wait(5000));
    QCOMPARE(window.list()->count(), 0);
    QVERIFY(window.statusText().contains("Passwort"));
}

void TestBillFileWindow::typesOnlyTheChosenBill()
{
    BillFileWindow window(Language::German);
    window.setFocusSettleMs(0);
    // Created before the file is opened, so typing set off by the opening itself would be counted
    // too.
    QSignalSpy typed(&window, &BillFileWindow::sigTypeResult);
    openWith(window, document(BillDocumentError::None, {bill("Erste AG", "1.00", 1), bill("Zweite AG", "2.00", 1)}));
    QVERIFY(window.isVisible());
    // Lets the event loop run, so that typing started by a timer or a queued call would show
    // before the count is checked.
    QTest::qWait(50);
    QCOMPARE(typed.count(), 0);

    window.list()->setCurrentRow(1);
    QTest::mouseClick(window.typeButton(), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    // The window is already hidden here, and the result has to come afterwards: typing goes to
    // another window, not to this one.
    QVERIFY(typed.wait(2000));
    QCOMPARE(typed.count(), 1);
    QCOMPARE(typed.at(0).at(0).toInt(), 1);
    QCOMPARE(typed.at(0).at(1).toString(), QString("SPC\r\n0200\r\n1\r\nZweite AG"));
}

void TestBillFileWindow::eachLanguage_data()
{
    QTest::addColumn<Language>("lang");
    QTest::addColumn<QString>("button");
    QTest::newRow("German") << Language::German << "Eintippen";
    QTest::newRow("French") << Language::French << "Saisir";
    QTest::newRow("Italian") << Language::Italian << "Digitare";
    QTest::newRow("English") << Language::English << "Type in";
    QTest::newRow("unknown falls back to German") << Language::Unknown << "Eintippen";
}

void TestBillFileWindow::eachLanguage()
{
    QFETCH(Language, lang);
    BillFileWindow window(lang);
    QTEST(window.typeButton()->text(), "button");
}

QTEST_MAIN(TestBillFileWindow)
#include "tst_billfilewindow.moc"
