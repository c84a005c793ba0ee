// The command-line reader running a software's output script on the result of
// a recorded scan: what it would type, what it would leave on the clipboard,
// and how it refuses a script it cannot load.
#include "support/ZettikScanRun.h"

#include <QtTest>

namespace {

constexpr int kRunTimeoutMs = 120000;
// Exit code when the command line or the script is refused. A file that was read but gave no bill
// ends with 1 instead, as the password and no-bill cases below show.
constexpr int kExitUsage = 2;

QString corpusFile(const QString& name)
{
    return qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/tests/corpus/" + name;
}

struct Run
{
    int exitCode = -1;
    QJsonObject line;
    QString err;
};

// The first JSON line is the one file these tests hand over.
Run scan(const QStringList& args)
{
    // value(0) gives an empty object when the reader printed no line, so a refused run can be
    // checked with isEmpty().
    const ZettikScanRun run = zettikScan(args);
    return {run.exitCode, run.lines.value(0), QString::fromUtf8(run.err)};
}

} // namespace

class TestScriptOutputCli : public QObject
{
    Q_OBJECT
private slots:
    void typesTheScriptOutput_data();
    void typesTheScriptOutput();
    void qrBillOverTheClipboard();
    void refusesWhatItCannotLoad_data();
    void refusesWhatItCannotLoad();
    void pdfGivesEveryBill();

private:
    QString writeConfig(const QByteArray& text);
    QTemporaryDir m_dir;
};

// Each call overwrites the same file, so the reader has to run on a configuration before the next
// one is written. The file is closed, and so flushed, when this returns. An empty path means that
// it could not be opened.
QString TestScriptOutputCli::writeConfig(const QByteArray& text)
{
    const QString path = m_dir.filePath("ZkPenConfig.cci");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text);
    return path;
}

void TestScriptOutputCli::typesTheScriptOutput_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<QString>("software");
    QTest::addColumn<QByteArray>("config"); // empty: the installed one
    QTest::addColumn<QString>("after");     // typed after the result's text

    QTest::newRow("IBAN, installed configuration") << "iban-003.zkscan"
                                                   << "Kontorix Finanz" << QByteArray() << "\t";
    // [KREDITOR] lists the software and [Probe] holds its script: the code line, then TAB and
    // RETURN, which are the \t\n expected after the text.
    QTest::newRow("code line, own configuration")
        << "codeline-002.zkscan"
        << "Probe" << QByteArray("[KREDITOR]\nKred1=Probe\n[Probe]\nKOMPLETTEKODIERZEILE\nTAB\nRETURN\n") << "\t\n";
}

void TestScriptOutputCli::typesTheScriptOutput()
{
    QFETCH(QString, recording);
    QFETCH(QString, software);
    QFETCH(QByteArray, config);
    QFETCH(QString, after);

    QStringList args{"--software", software};
    // Without --config the reader takes the installed configuration, so an empty column has to
    // leave the option out and not pass an empty path.
    if (!config.isEmpty())
        args << "--config" << writeConfig(config);
    const Run run = scan(args << corpusFile(recording));
    QCOMPARE(run.exitCode, 0);
    // The slip's blanks are the script's business, not the reader's.
    const QString text = run.line.value("text").toString().remove(' ');
    QVERIFY(!text.isEmpty());
    QCOMPARE(run.line.value("typed").toString().remove(' '), text + after);
    QVERIFY(!run.line.contains("clipboard"));

    // Each event is a pair of kind and key, where kind 0 is a press and 1 a release. A press
    // without its release would leave the key held down in the program that receives it.
    const QJsonArray events = run.line.value("keyEvents").toArray();
    QVERIFY(!events.isEmpty());
    for (const QJsonValue& event : events)
        QCOMPARE(event.toArray().size(), 2);
    // The last key of the script: pressed and released.
    const QJsonArray lastPress = events.at(events.size() - 2).toArray();
    QCOMPARE(lastPress.at(0).toInt(), 0);
    QCOMPARE(events.last().toArray().at(0).toInt(), 1);
    QCOMPARE(events.last().toArray().at(1).toInt(), lastPress.at(1).toInt());
}

void TestScriptOutputCli::qrBillOverTheClipboard()
{
    // The script commits creditor, IBAN and amount as one block and pastes it.
    const Run run = scan({"--software", "Belegmeister 5", corpusFile("qr-002.zkscan")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.line.value("resultName").toString(), QString("QrCodeSucc"));
    // Only the v of the paste shortcut counts as typed; the bill's text must be in the clipboard
    // and not appear here as well.
    QCOMPARE(run.line.value("typed").toString(), QString("v"));
    const QString clipboard = run.line.value("clipboard").toString();
    QVERIFY2(clipboard.startsWith(QString::fromUtf8("Beispiel GmbH\n8001 Zürich")), qPrintable(clipboard));
    QVERIFY2(clipboard.contains("CH5431094088642115263"), qPrintable(clipboard));
    QVERIFY2(clipboard.endsWith("13874.12 EUR"), qPrintable(clipboard));
}

void TestScriptOutputCli::refusesWhatItCannotLoad_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("software not in the file")
        << QStringList{"--software", "Nirgendwo"}
        << "Die Kreditorsoftware 'Nirgendwo' ist in der Konfigurationsdatei nicht vorhanden.";
    QTest::newRow("no such file") << QStringList{"--software", "Kontorix Finanz", "--config", "/nonexistent/x.cci"}
                                  << "invalid CCI file";
    QTest::newRow("empty name") << QStringList{"--software", ""} << "no script for software ''";
    // The cause is printed, not a claim that the section is missing.
    const QString broken = writeConfig("[KREDITOR]\nKred1=Probe\n[Probe]\nLine1=TAB\nLine2=FOO_BAR\n");
    QTest::newRow("script that does not compile") << QStringList{"--software", "Probe", "--config", broken}
                                                  << "the script of software 'Probe' in " + broken +
                                                         " does not load: [Probe] line 5: Unbekannter Befehl: FOO_BAR";
    // A configuration without a software is refused as wrong usage, so the path that does not
    // exist is not what gets reported.
    QTest::newRow("configuration without software") << QStringList{"--config", "/nonexistent/x.cci"} << "Usage:";
    // The test appends the recording, so --software is followed directly by that path and nothing
    // else.
    QTest::newRow("software without name") << QStringList{"--software"} << "Usage:";
}

void TestScriptOutputCli::refusesWhatItCannotLoad()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run run = scan(args << corpusFile("qr-002.zkscan"));
    QCOMPARE(run.exitCode, kExitUsage);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    if (message.contains("does not load"))
        QVERIFY2(!run.err.contains("no script for software"), qPrintable(run.err));
    // A refused run prints no result line, so whoever reads the JSON can't take it for an empty
    // scan.
    QVERIFY(run.line.isEmpty());
}

// A PDF invoice gives every bill of the file, each with what the script
// would type for it, as a scanned QR bill would.
void TestScriptOutputCli::pdfGivesEveryBill()
{
    QProcess node;
    // The PDFs are made anew in the test's temporary folder, so node has to be on the PATH.
    // waitForFinished() also returns false when the program could not be started.
    node.start("node", {qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/tests/support/make-bill-pdfs.mjs", m_dir.path()});
    QVERIFY(node.waitForFinished(kRunTimeoutMs));
    QCOMPARE(node.exitCode(), 0);

    const Run two = scan({"--software", "Kontorix Finanz", m_dir.filePath("two-on-one-page.pdf")});
    QCOMPARE(two.exitCode, 0);
    QCOMPARE(two.line.value("result").toInt(), 1);
    const QJsonArray bills = two.line.value("bills").toArray();
    QCOMPARE(bills.size(), 2);
    QCOMPARE(bills.at(0).toObject().value("creditor").toString(), QString("Société Électrique du Léman"));
    QVERIFY(bills.at(0).toObject().value("typed").toString().contains("87.30"));
    QVERIFY(bills.at(1).toObject().value("typed").toString().contains("Alpine Software Ltd"));

    // No --software here: bills are read and reported without a script as well. The missing
    // password shows both in the exit code and in the errors of the JSON line.
    const Run locked = scan({m_dir.filePath("password.pdf")});
    QCOMPARE(locked.exitCode, 1);
    QCOMPARE(locked.line.value("errors").toArray().first().toString(), QString("the PDF file needs a password"));
    const Run opened = scan({"--password", "geheim", m_dir.filePath("password.pdf")});
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.line.value("bills").toArray().size(), 1);

    // A file without a bill still gets its JSON line, and the list in it counts pages from 1.
    const Run none = scan({m_dir.filePath("no-bill.pdf")});
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(none.line.value("pagesWithoutBill").toArray(), QJsonArray{1});
}

QTEST_GUILESS_MAIN(TestScriptOutputCli)
#include "tst_scriptoutputcli.moc"
