// A PDF invoice opened with the running application, end to end with real
// parts: a second start hands the file to the first, whose bill window
// lists the bills; the user chooses "Eintippen" by keyboard; the window goes
// and the keyboard focus returns to this test's text field on a private X
// server, which receives what the selected software's script types for the
// bill, exactly as for the same bill scanned.
// Before Xlib, whose None macro the enumerators would meet.
#include "imaging/BillDocument.h"
#include "support/AppOnXvfb.h"
#include "support/XvfbTestMain.h"

#include <QScopeGuard>
#include <QtTest>

namespace {

constexpr int kTypedTimeoutMs = 60000;
const char kSoftware[] = "Kontorix Finanz";

XvfbServer g_server;
QByteArray g_display;

} // namespace

class TestFileEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { m_app.stop(); }
    void chosenBillIsTypedWhereTheFocusWas();

private:
    AppOnXvfb m_app;
    QTemporaryDir m_pdfs;
};

void TestFileEndToEnd::initTestCase()
{
    QVERIFY(m_app.setUp(g_display));
    // The test hands the focus back to its field whenever another window
    // takes it; here giving it back is the application's job.
    disconnect(qApp, &QGuiApplication::focusWindowChanged, &m_app, nullptr);
    QProcess node;
    node.start("node", {AppOnXvfb::sourcePath("tests/support/make-bill-pdfs.mjs"), m_pdfs.path()});
    QVERIFY(node.waitForFinished(120000));
    QCOMPARE(node.exitCode(), 0);
}

void TestFileEndToEnd::chosenBillIsTypedWhereTheFocusWas()
{
    const QString pdf = m_pdfs.filePath("two-on-one-page.pdf");
    const BillDocument document = readBillFile(pdf);
    QCOMPARE(document.bills.size(), 2);
    // The second bill of the list, chosen with the arrow key.
    const QString expected = AppOnXvfb::typedFor(kSoftware, ResultOutput::QrCodeSucc, document.bills.at(1).text);
    QVERIFY(!expected.isEmpty());

    QVERIFY(m_app.setSetting("Softwares/Selected", kSoftware));
    QVERIFY(m_app.setSetting("Debug/DoLogging", true));
    QVERIFY(m_app.setSetting("Application/WizzardAlreadyRun", true));
    QVERIFY(m_app.start(kSoftware));
    QPlainTextEdit* field = m_app.field();
    field->clear();
    m_app.focusField();
    QTRY_VERIFY(field->hasFocus());

    const qint64 logStart = m_app.logSize();
    const auto showLog = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "Application log:\n" << m_app.logSince(logStart);
    });
    QCOMPARE(m_app.startAgain({"-open=" + pdf}), 0);
    // The bill window takes the keyboard; nothing is typed before the user asks.
    QTRY_VERIFY_WITH_TIMEOUT(!field->hasFocus(), kTypedTimeoutMs);
    QTest::qWait(500);
    QCOMPARE(field->toPlainText(), QString());

    QCOMPARE(QProcess::execute("xdotool", {"key", "--delay", "100", "Down", "Return"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(field->toPlainText(), expected, kTypedTimeoutMs);
    QVERIFY(field->hasFocus());
    QVERIFY(m_app.logSince(logStart).contains("Typing a QrCodeSucc from a file"));
}

int main(int argc, char** argv)
{
    return runTestOnXvfb<TestFileEndToEnd>(argc, argv, g_server, g_display);
}

#include "tst_fileendtoend.moc"
