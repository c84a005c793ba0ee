// What the application's clipboard keeps of the user's copy while a paste
// borrows it, and what it lets go.
#include "platform/portal/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

// Walks the clipboard helper through one borrow: a test puts its own data on the application
// clipboard, keep() saves it, setText() overwrites it as a paste would, and restore() should bring
// it back. The order matters, since a keep() after setText() would save the pasted text. Both
// tests share the one clipboard of the process, so each fills it first.
class TestSystemClipboard : public QObject
{
    Q_OBJECT
private slots:
    void putsBackEveryFormat();
    void letsGoWhatIsTooLarge_data();
    void letsGoWhatIsTooLarge();
};

// A rich copy keeps all its formats, so the next paste picks as before.
void TestSystemClipboard::putsBackEveryFormat()
{
    auto copied = new QMimeData;
    copied->setText("Zürich");
    copied->setHtml("<b>Zürich</b>");
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    copied->setData("application/x-accounting-row", QByteArray("\0\1\2row", 6));
    QGuiApplication::clipboard()->setMimeData(copied);

    SystemClipboard clipboard;
    QVERIFY(clipboard.keep());
    QVERIFY(clipboard.setText(QString::fromUtf8("Š")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("Š"));
    clipboard.restore();
    const QMimeData* back = QGuiApplication::clipboard()->mimeData();
    QVERIFY(back);
    QCOMPARE(back->text(), QString::fromUtf8("Zürich"));
    QCOMPARE(back->html(), QString::fromUtf8("<b>Zürich</b>"));
    QCOMPARE(back->data("application/x-accounting-row"), QByteArray("\0\1\2row", 6));

    // An empty clipboard comes back empty, not with the pasted text.
    QGuiApplication::clipboard()->clear();
    // The second keep() must replace what the first one saved, or restore() would bring Zürich
    // back.
    QVERIFY(clipboard.keep());
    QVERIFY(clipboard.setText("x"));
    clipboard.restore();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
}

void TestSystemClipboard::letsGoWhatIsTooLarge_data()
{
    QTest::addColumn<int>("formats");
    QTest::addColumn<int>("bytesEach");
    QTest::addColumn<bool>("kept");
    QTest::newRow("within the bound") << 2 << 100 << true;
    // The sum counts: each part of 400 bytes fits under 1000, but three make 1200.
    QTest::newRow("bytes over the bound in all") << 3 << 400 << false;
    QTest::newRow("too many formats") << SystemClipboard::kMaxKeptFormats + 1 << 1 << false;
}

void TestSystemClipboard::letsGoWhatIsTooLarge()
{
    QFETCH(int, formats);
    QFETCH(int, bytesEach);
    QFETCH(bool, kept);
    constexpr qint64 kBound = 1000;
    auto copied = new QMimeData;
    for (int i = 0; i < formats; ++i)
        copied->setData(QString("application/x-part-%1").arg(i), QByteArray(bytesEach, 'p'));
    QGuiApplication::clipboard()->setMimeData(copied);

    SystemClipboard clipboard(kBound);
    QCOMPARE(clipboard.keep(), kept);
    QVERIFY(clipboard.setText("x"));
    clipboard.restore();
    // After a refused keep() the old formats must stay gone, since setText() has already replaced
    // them.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->hasFormat("application/x-part-0"), kept);
}

QTEST_MAIN(TestSystemClipboard)

#include "tst_systemclipboard.moc"
