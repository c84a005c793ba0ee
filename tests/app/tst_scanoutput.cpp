/*
 * Plays the device's part against a real AppCore: scan start, results and messages go in through
 * its slots by name, and the outcome is read from its result signal, the key events of its
 * ParamEngine and the log. One temporary install folder with a small script configuration serves
 * all tests, while settings and log are reset before each. A test that scans writes its settings
 * first, then creates the core, attaches any spies and starts the scan before it delivers a
 * result. Calls are direct unless a test needs the queue, so their effects can be checked on the
 * next line.
 */
#include "app/AppCore.h"
#include "app/Configuration.h"
#include "output/ParamEngine.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// From scan start to typed output: which result is chosen, when it is output
// relative to the live preview, and what the debug switches suppress.
class TestScanOutput : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_install;

    static QByteArray readLog()
    {
        QFile file(QDir::home().absoluteFilePath("Zettik.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static ScanItem item(ScanItemKind kind, const QByteArray& text, bool failed = false)
    {
        ScanItem result;
        result.kind = kind;
        result.text = text;
        result.failed = failed;
        return result;
    }

    // invokeMethod() finds the slot by name and argument types at run time and returns false when
    // none fits, so a changed signature shows up here as a failed check, not as a compile error.
    static void scan(AppCore& core, bool start)
    {
        QVERIFY(QMetaObject::invokeMethod(&core, "onScan", Qt::DirectConnection, Q_ARG(bool, start)));
    }

    // The fixed 4 by 2 image lets resultChoice() check that the picture reaches the core's result.
    // With a queued type the arguments are copied, and the call runs later in the event loop.
    static void result(AppCore& core, const ScanResults& results, Qt::ConnectionType type = Qt::DirectConnection)
    {
        QVERIFY(QMetaObject::invokeMethod(&core, "onResult", type, Q_ARG(ByteImage, ByteImage(4, 2)),
                                          Q_ARG(ScanResults, results)));
    }

    // The characters the script's key events would type.
    static QByteArray typed(const QSignalSpy& keys)
    {
        // Event type 2 carries a character code in its second argument; other events are skipped.
        QByteArray text;
        for (const QList<QVariant>& event : keys)
            if (event.at(0).toInt() == 2)
                text.append(char(event.at(1).toInt()));
        return text;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        // Queued calls copy their arguments by type name, so both types must be registered before
        // previewClosedByTheCore() posts a result.
        qRegisterMetaType<ByteImage>("ByteImage");
        registerScanResultsMetaType();
        QDir().mkpath(m_install.filePath("Config"));
        QFile cci(m_install.filePath("Config/ZkPenConfig.cci"));
        QVERIFY(cci.open(QIODevice::WriteOnly));
        // Leckbuch's QR script fails with a message that quotes the payload.
        cci.write("[KREDITOR]\nKred1=Testbuch\nKred2=Leckbuch\n[Testbuch]\nLine1=WENN_IBAN...\nLine2=STRING:x\n"
                  "Line3=...BEDINGUNG_AUFHEBEN\n[Leckbuch]\nLine1=WENN_QR_CODE...\n"
                  "Line2=EVAL:(function(){throw qr(3)})()\nLine3=...BEDINGUNG_AUFHEBEN\n");
    }

    // Logging is on for all tests here since many check log lines; removing the old file makes
    // sure a found line belongs to the current test.
    void init()
    {
        QSettings().clear();
        QSettings().setValue("Debug/DoLogging", true);
        QSettings().setValue("Softwares/Selected", "Testbuch");
        QFile::remove(QDir::home().absoluteFilePath("Zettik.log"));
    }

    // The kind decides first, in the order QR code, IBAN, code line, text, and a failed code line
    // still beats valid text. Among IBANs a valid one wins wherever it stands. The expected type
    // is negative for a failed reading: -2 for the code line, -3 for the IBAN.
    void resultChoice_data()
    {
        QTest::addColumn<ScanResults>("results");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        const ScanItem qr = item(ScanItemKind::QrCode, "SPC");
        const ScanItem iban = item(ScanItemKind::Iban, "CH9300762011623852957");
        const ScanItem line = item(ScanItemKind::Codeline, "0100000123453>", true);
        const ScanItem text = item(ScanItemKind::Text, "Z\xc3\xbcrich");
        const ScanItem unknown = item(ScanItemKind::Unknown, "?");
        QTest::newRow("QR before all") << ScanResults{unknown, text, line, iban, qr} << 1 << "SPC";
        QTest::newRow("IBAN before code line") << ScanResults{line, iban} << 3 << "CH9300762011623852957";
        QTest::newRow("failed code line") << ScanResults{text, line} << -2 << "0100000123453>";
        QTest::newRow("text") << ScanResults{unknown, text} << 5 << QString::fromUtf8("Z\xc3\xbcrich");
        QTest::newRow("failed IBAN") << ScanResults{item(ScanItemKind::Iban, "CH00", true)} << -3 << "CH00";
        const ScanItem failedIban = item(ScanItemKind::Iban, "CH00", true);
        QTest::newRow("valid IBAN after a failed one")
            << ScanResults{failedIban, item(ScanItemKind::IbanLabel, "IBAN"), iban} << 3 << "CH9300762011623852957";
        QTest::newRow("valid IBAN before a failed one")
            << ScanResults{iban, failedIban} << 3 << "CH9300762011623852957";
        QTest::newRow("only failed IBANs: the first")
            << ScanResults{failedIban, item(ScanItemKind::Iban, "DE00", true)} << -3 << "CH00";
    }

    void resultChoice()
    {
        QFETCH(ScanResults, results);
        QFETCH(int, type);
        QFETCH(QString, text);
        AppCore core(nullptr, m_install.path());
        QSignalSpy output(&core, &AppCore::sigScanResult);
        scan(core, true);
        result(core, results);
        QCOMPARE(output.count(), 1);
        QCOMPARE(int(core.scanResultType()), type);
        QCOMPARE(core.scanResultText(), text);
        QCOMPARE(core.scanResultImage().size(), QSize(4, 2));
        // The last number in this log line is 0 for the first result of a scan, 1 when a closing
        // preview releases a waiting one and 2 for a result that comes after the output, as the
        // checks below show.
        QVERIFY(readLog().contains("INF: checkForResult true false 0\n"));
    }

    // A scan that gave nothing reportable is output as a failed scan, so that
    // the device signals the failure instead of staying silent.
    void failedScan_data()
    {
        QTest::addColumn<ByteImage>("image");
        QTest::addColumn<ScanResults>("results");
        QTest::addColumn<QByteArray>("reason");
        // The number in the reason counts the items: one label is one region, yet not reportable.
        // An empty result list gives a reason of its own, and an empty image another.
        QTest::newRow("nothing stitched") << ByteImage() << ScanResults() << QByteArray("no image (nothing stitched)");
        QTest::newRow("nothing found") << ByteImage(4, 2) << ScanResults() << QByteArray("nothing found in the image");
        QTest::newRow("only unknown") << ByteImage(4, 2) << ScanResults{item(ScanItemKind::Unknown, "x")}
                                      << QByteArray("no code line, QR code, IBAN or text among 1 regions");
        QTest::newRow("only a label") << ByteImage(4, 2) << ScanResults{item(ScanItemKind::IbanLabel, "IBAN")}
                                      << QByteArray("no code line, QR code, IBAN or text among 1 regions");
    }

    void failedScan()
    {
        QFETCH(ByteImage, image);
        QFETCH(ScanResults, results);
        QFETCH(QByteArray, reason);
        AppCore core(nullptr, m_install.path());
        QSignalSpy keys(core.findChild<ParamEngine*>(), &ParamEngine::emitKeyEvent);
        QSignalSpy output(&core, &AppCore::sigScanResult);
        scan(core, true);
        // Called directly because result() has its image fixed at 4 by 2, and one row needs an
        // empty one.
        QVERIFY(QMetaObject::invokeMethod(&core, "onResult", Qt::DirectConnection, Q_ARG(ByteImage, image),
                                          Q_ARG(ScanResults, results)));
        QCOMPARE(output.count(), 1);
        QCOMPARE(int(core.scanResultType()), 0);
        QCOMPARE(core.scanResultText(), QString());
        QCOMPARE(typed(keys), QByteArray());
        QVERIFY2(readLog().contains("WRN: Scan failed: " + reason), readLog().constData());
        QVERIFY(readLog().contains("INF: checkForResult true false 0\n"));
    }

    void scriptTypesTheResultOnce()
    {
        AppCore core(nullptr, m_install.path());
        QSignalSpy keys(core.findChild<ParamEngine*>(), &ParamEngine::emitKeyEvent);
        QSignalSpy output(&core, &AppCore::sigScanResult);
        scan(core, true);
        result(core, {item(ScanItemKind::Iban, "CH9300762011623852957")});
        QCOMPARE(typed(keys), QByteArray("x"));
        // A second result of the same scan is kept for the user interface only.
        result(core, {item(ScanItemKind::Text, "later")});
        QCOMPARE(output.count(), 1);
        QCOMPARE(typed(keys), QByteArray("x"));
        QCOMPARE(core.scanResultText(), QString("later"));
        QVERIFY(readLog().contains("INF: checkForResult true false 2\n"));
    }

    // The first two rows stop the keys only: sigScanResult is still emitted once. The third switch
    // leaves typing alone, so its row expects the x.
    void switchesSuppressTyping_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("lockOutput");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("transmission off") << "Debug/TxOff" << false << QByteArray();
        QTest::newRow("output locked") << QString() << true << QByteArray();
        QTest::newRow("feedback suppressed") << "Debug/SupressScanResult" << false << QByteArray("x");
    }

    void switchesSuppressTyping()
    {
        QFETCH(QString, setting);
        QFETCH(bool, lockOutput);
        QFETCH(QByteArray, expected);
        if (!setting.isEmpty())
            QSettings().setValue(setting, true);
        AppCore core(nullptr, m_install.path());
        core.setOutputLocked(lockOutput);
        QSignalSpy keys(core.findChild<ParamEngine*>(), &ParamEngine::emitKeyEvent);
        QSignalSpy output(&core, &AppCore::sigScanResult);
        scan(core, true);
        result(core, {item(ScanItemKind::Iban, "CH9300762011623852957")});
        QCOMPARE(output.count(), 1);
        QCOMPARE(typed(keys), expected);
    }

    // The line gives the length of the reading and not its text: CH00 has 4 characters, 12345 has
    // 5.
    void failuresAreLogged_data()
    {
        QTest::addColumn<ScanResults>("results");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("failed IBAN") << ScanResults{item(ScanItemKind::Iban, "CH00", true)}
                                     << QByteArray("WRN: invalid IBAN (4 characters)\n");
        QTest::newRow("failed code line") << ScanResults{item(ScanItemKind::Codeline, "12345", true)}
                                          << QByteArray("WRN: invalid code line (5 characters)\n");
    }

    void failuresAreLogged()
    {
        QFETCH(ScanResults, results);
        QFETCH(QByteArray, line);
        AppCore core(nullptr, m_install.path());
        QSignalSpy keys(core.findChild<ParamEngine*>(), &ParamEngine::emitKeyEvent);
        scan(core, true);
        result(core, results);
        QVERIFY2(readLog().contains(line), readLog().constData());
        QCOMPARE(typed(keys), QByteArray());
    }

    // The log keeps what went wrong, never what was read from the slip.
    void scannedDataStaysOutOfTheLog_data()
    {
        QTest::addColumn<QString>("software");
        QTest::addColumn<ScanResults>("results");
        QTest::addColumn<QByteArray>("line");
        // Each reading carries the marker XYZZY. It counts towards the logged length, 4 + 5 = 9
        // for the IBAN and 7 + 5 + 1 = 13 for the code line, but must not appear itself.
        QTest::newRow("failed IBAN") << "Testbuch" << ScanResults{item(ScanItemKind::Iban, "CH56XYZZY", true)}
                                     << QByteArray("WRN: invalid IBAN (9 characters)\n");
        QTest::newRow("failed code line")
            << "Testbuch" << ScanResults{item(ScanItemKind::Codeline, "0100000XYZZY>", true)}
            << QByteArray("WRN: invalid code line (13 characters)\n");
        // The source of the script may be logged, the error text it throws may not: it is replaced
        // by an ellipsis, the three bytes at the end in UTF-8.
        QTest::newRow("QR script failing on the payload")
            << "Leckbuch" << ScanResults{item(ScanItemKind::QrCode, "SPC\n0200\n1\nCH44XYZZY\nS\nXYZZY AG")}
            << QByteArray("WRN: EVAL \"(function(){throw qr(3)})()\" failed: \"\xe2\x80\xa6\"\n");
    }

    void scannedDataStaysOutOfTheLog()
    {
        QFETCH(QString, software);
        QFETCH(ScanResults, results);
        QFETCH(QByteArray, line);
        QSettings().setValue("Softwares/Selected", software);
        AppCore core(nullptr, m_install.path());
        scan(core, true);
        result(core, results);
        const QByteArray log = readLog();
        // This check comes first because it proves the failure was logged at all; without it an
        // empty log would pass the next one.
        QVERIFY2(log.contains(line), log.constData());
        QVERIFY2(!log.contains("XYZZY"), log.constData());
    }

    // The preview holds the output back until it closes.
    void previewRendezvous_data()
    {
        QTest::addColumn<bool>("duringPreview");
        QTest::addColumn<bool>("afterPreview");
        QTest::addColumn<QByteArray>("expected");
        // The two flags say when the result arrives, and the x must come out once either way. With
        // neither set, closing the preview alone must type nothing.
        QTest::newRow("result while open") << true << false << QByteArray("x");
        QTest::newRow("result after close") << false << true << QByteArray("x");
        QTest::newRow("no result") << false << false << QByteArray();
    }

    void previewRendezvous()
    {
        QFETCH(bool, duringPreview);
        QFETCH(bool, afterPreview);
        QFETCH(QByteArray, expected);
        QSettings().setValue("Application/Preview", true);
        AppCore core(nullptr, m_install.path());
        QSignalSpy keys(core.findChild<ParamEngine*>(), &ParamEngine::emitKeyEvent);
        const ScanResults iban{item(ScanItemKind::Iban, "CH9300762011623852957")};
        int opened = 0;
        // Stands in for the dialog: it only counts, returns at once and leaves the preview open
        // for the core until onPreviewClosed() is called.
        core.setPreviewRunner([&](ZettikDevice*) { ++opened; });
        scan(core, true);
        QCOMPARE(opened, 1);
        if (duringPreview)
            result(core, iban);
        QCOMPARE(typed(keys), QByteArray());
        core.onPreviewClosed();
        if (afterPreview)
            result(core, iban);
        QCOMPARE(typed(keys), expected);
        if (duringPreview) {
            QVERIFY(readLog().contains("INF: checkForResult true true 0\n"));
            QVERIFY(readLog().contains("INF: checkForResult false false 1\n"));
        }
    }

    // The core opens the preview from a queued call: when the main thread was
    // busy, the device may have ended the scan before. The core closes the
    // preview then, and a press while a preview is open starts the next scan
    // instead of being lost.
    void previewClosedByTheCore()
    {
        QSettings().setValue("Application/Preview", true);
        AppCore core(nullptr, m_install.path());
        QSignalSpy keys(core.findChild<ParamEngine*>(), &ParamEngine::emitKeyEvent);
        QSignalSpy closeRequests(&core, &AppCore::sigClosePreview);
        // As the dialog does: it closes when asked and reports that it has.
        connect(&core, &AppCore::sigClosePreview, &core, &AppCore::onPreviewClosed);
        int opened = 0;
        core.setPreviewRunner([&](ZettikDevice*) { ++opened; });
        // What the device thread queued while the main thread was busy typing.
        QVERIFY(QMetaObject::invokeMethod(&core, "onScan", Qt::QueuedConnection, Q_ARG(bool, true)));
        // Nothing has run yet at this point; the three calls run in posting order once
        // QTRY_COMPARE turns the event loop, so the end of the scan is seen before its result.
        QVERIFY(QMetaObject::invokeMethod(&core, "onScan", Qt::QueuedConnection, Q_ARG(bool, false)));
        result(core, {item(ScanItemKind::Iban, "CH9300762011623852957")}, Qt::QueuedConnection);
        QTRY_COMPARE(typed(keys), QByteArray("x"));
        QCOMPARE(opened, 1);
        QCOMPARE(closeRequests.count(), 1);

        // A press while the preview is open: the waiting result goes out and the new scan opens its preview.
        keys.clear();
        // No end of scan follows here, so the preview stays open and holds the result back until
        // the next press.
        scan(core, true);
        result(core, {item(ScanItemKind::Iban, "CH9300762011623852957")});
        QTest::ignoreMessage(QtWarningMsg, "Received yet another Scan Button Down during running scan!");
        scan(core, true);
        QCOMPARE(typed(keys), QByteArray("x"));
        // One preview for the queued scan, one for the next and one for the press during it make
        // three; the core asked for a close after the queued scan and at that press, which makes
        // two.
        QCOMPARE(opened, 3);
        QCOMPARE(closeRequests.count(), 2);
    }

    // The text comes with a device message instead of a result list, and must be taken as a QR
    // code with its line breaks and UTF-8 characters intact.
    void deviceQrTextReachesTheInterpreterUnchanged()
    {
        AppCore core(nullptr, m_install.path());
        scan(core, true);
        const QByteArray payload = "SPC\n0200\n1\nCH4431999123000889012\nS\nZ\xc3\xbcrich AG";
        QVERIFY(QMetaObject::invokeMethod(&core, "onMessage", Qt::DirectConnection, Q_ARG(quint16, 0x0039),
                                          Q_ARG(QVariant, payload)));
        QCOMPARE(int(core.scanResultType()), 1);
        QCOMPARE(core.scanResultText(), QString::fromUtf8(payload));
    }

    // An unknown or empty name is reported in the log. After the empty one the engine keeps the
    // last valid script, so a cleared selection does not leave it without one.
    void softwareSelection()
    {
        AppCore core(nullptr, m_install.path());
        // The engine is a child object of the core and has the script chosen in init() by the time
        // the constructor returns.
        ParamEngine* engine = core.findChild<ParamEngine*>();
        QCOMPARE(engine->softwareName(), QByteArray("Testbuch"));
        core.configuration()->setSelectedSoftware("Fehlt");
        QVERIFY(
            readLog().contains("WRN: Die Kreditorsoftware 'Fehlt' ist in der Konfigurationsdatei nicht vorhanden.\n"));
        core.configuration()->setSelectedSoftware("Testbuch");
        core.configuration()->setSelectedSoftware("");
        // readLog() returns UTF-8 bytes, so the umlaut in this literal matches only while the
        // source file is stored and compiled as UTF-8.
        QVERIFY(readLog().contains("WRN: Keine Kreditorsoftware ausgewählt\n"));
        QCOMPARE(engine->softwareName(), QByteArray("Testbuch"));
        QVERIFY(readLog().contains("INF: Kreditorsoftware: \"Testbuch\"\n"));
    }
};

QTEST_MAIN(TestScanOutput)
#include "tst_scanoutput.moc"
