/*
 * Feeds IBANs, texts, QR codes and code lines to the parameter engine and compares the keys it
 * emits, and the clipboard it leaves, with expected values. A typical test loads script lines into
 * a fresh ParamEngineFixture, calls one execute method, checks its result and reads the emitted
 * events as one string. In that string a character stands for itself, <+n> for a key going down
 * and <-n> for the same key going up, so TAB reads <+1><-1>. Engine state lives as long as its
 * fixture, while the clipboard outlives it and is emptied by init().
 */
#include "support/ParamEngineFixture.h"

#include "support/RecordingKeyboardBackend.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

const char kIban[] = "CH9300762011623852957";
const QString kQrBill = QString::fromUtf8("SPC\r\n0200\r\n1\r\nCH4431999123000889012\r\nS\r\nAlpha AG\r\nWeg 1\r\n\r\n"
                                          "8000\r\nZürich\r\nCH\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n12.50\r\nCHF");

// A bill as an attacker would print it: the reference moves to the next field,
// deletes the amount typed there and types its own; the name presses Return
// and Escape.
const QString kCraftedBill = QString::fromUtf8("SPC\n0200\n1\nCH4431999123000889012\nS\nEvil\r\x1b AG\nWeg 1\n\n"
                                               "8000\nZürich\nCH\n\n\n\n\n\n\n\n12.50\nCHF\n\n\n\n\n\n\n\n"
                                               "QRR\n21000000000313947143000901\t\b\b\b\b\b9999.00\x7f\nNOTPROVIDED");

// Without the environment variable the path is relative, so the test must then be started from the
// directory that holds data/.
QString shippedConfig()
{
    return qEnvironmentVariable("ZETTIK_SOURCE_DIR", ".") + "/data/ZkPenConfig.cci";
}

// Virtual keys that a scan's text must never press.
const QStringList kControlKeyDowns = {"down 9", "down 8", "down 13", "down 27", "down 46"};

// Keeps order and repeats, so two runs compare equal only if they press the same control keys
// equally often and in the same sequence. Whole strings are compared, so releases and other keys
// drop out.
QStringList controlKeyDowns(const QStringList& injected)
{
    QStringList downs;
    for (const QString& call : injected) {
        if (kControlKeyDowns.contains(call))
            downs << call;
    }
    return downs;
}

} // namespace

// IBAN, text and QR output, and the clipboard.
class TestParamEngineOutput : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row too. Without it the "text section" row, which
    // expects an empty clipboard, would still find the text that the row before it pasted.
    void init() { QGuiApplication::clipboard()->clear(); }
    void iban_data();
    void iban();
    void text_data();
    void text();
    void qrCode_data();
    void qrCode();
    void scannedControlCharactersPressNoKeys();
    void qrCodeFailures_data();
    void qrCodeFailures();
    void codelineKeptAcrossOutputs();
    void clipboardCollects();
    void clipboardWithMimeType();
    void clipboardModeSpansRuns();
    void plainTextPastes();
};

void TestParamEngineOutput::iban_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("typed");

    QTest::newRow("no script") << QByteArrayList{} << QString(kIban);
    // A script without a section for IBANs behaves like no script at all: the IBAN is typed as it
    // is, and x is not.
    QTest::newRow("no IBAN section") << QByteArrayList{"WENN_ESR_27_9...", "STRING:x"} << QString(kIban);
    QTest::newRow("IBAN section") << QByteArrayList{"WENN_IBAN...", "STRING:x", "...BEDINGUNG_AUFHEBEN"} << "x";
    // Lines outside the matching section are skipped here: a stands before any condition, d after
    // the section has been closed, b belongs to another section and c to the else part. A code
    // line run differs, as clipboardModeSpansRuns() shows, because there an unconditional STRING
    // line does run.
    QTest::newRow("only the IBAN section runs")
        << QByteArrayList{"STRING:a",     "WENN_ESR_27_9...",      "STRING:b", "...BEDINGUNG_AUFHEBEN",
                          "WENN_IBAN...", "EVAL:iban()",           "TAB",      "...SONST...",
                          "STRING:c",     "...BEDINGUNG_AUFHEBEN", "STRING:d"}
        << QString(kIban) + "<+1><-1>";
}

void TestParamEngineOutput::iban()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, typed);

    ParamEngineFixture f;
    // The "no script" row has no lines, and skipping load() leaves the engine without any script,
    // which is not the same as loading one that lacks a section.
    if (!lines.isEmpty())
        QCOMPARE(f.load(lines), 0);
    QCOMPARE(f.engine().executeIban(kIban), ParamEngine::OutputResult::Done);
    QCOMPARE(f.takeEvents(), typed);
}

void TestParamEngineOutput::text_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("clipboard");

    // The text goes to the clipboard and only the paste shortcut is typed; <+15> and <-15> are
    // what CONTROL_DOWN and CONTROL_UP emit. With a text section, as in the next row, the script
    // types the text and the clipboard stays untouched.
    QTest::newRow("no text section pastes") << QByteArrayList{"STRING:x"} << "<+15>v<-15>"
                                            << "Grüezi mitenand";
    QTest::newRow("text section") << QByteArrayList{"WENN_TEXT...", "EVAL:text()"} << "Grüezi mitenand" << QString();
}

void TestParamEngineOutput::text()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, typed);
    QFETCH(QString, clipboard);

    ParamEngineFixture f;
    QCOMPARE(f.load(lines), 0);
    QCOMPARE(f.engine().executeText("Grüezi mitenand"), ParamEngine::OutputResult::Done);
    QCOMPARE(f.takeEvents(), typed);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

void TestParamEngineOutput::qrCode_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("qr");
    QTest::addColumn<QString>("typed");

    // Three closed sections in one script, so each row below shows both that the right one runs
    // and that the other two stay silent.
    const QByteArrayList versions = {"WENN_SPC_0100...", "STRING:old", "...BEDINGUNG_AUFHEBEN",
                                     "WENN_SPC_0200...", "STRING:new", "...BEDINGUNG_AUFHEBEN",
                                     "WENN_QR_BCD...",   "STRING:bcd", "...BEDINGUNG_AUFHEBEN"};
    QTest::newRow("version 0200") << versions << kQrBill << "new";
    QTest::newRow("version 0100") << versions << "SPC\n0100\n1"
                                  << "old";
    QTest::newRow("BCD") << versions << "BCD\n001"
                         << "bcd";
    // A code that matches none of the QR sections still counts as Done and types nothing. Only a
    // script without any QR section is an error, see qrCodeFailures_data().
    QTest::newRow("other QR code") << versions << "hello"
                                   << "";
    QTest::newRow("first line compared exactly") << QByteArrayList{"WENN_SPC...", "STRING:spc"} << "spc\n0200"
                                                 << "";
    QTest::newRow("BV01 and NV01") << QByteArrayList{"WENN_QR_BV01...", "STRING:b", "...BEDINGUNG_AUFHEBEN",
                                                     "WENN_QR_NV01...", "STRING:n"}
                                   << "NV01\nx"
                                   << "n";
    // The tabs keep the values apart in the event string. Names are looked up in the layout of the
    // bill's version, and the CR of each line break must not end up in a value, or 12.50 would be
    // followed by another key.
    QTest::newRow("fields") << QByteArrayList{"WENN_SPC...", "EVAL:qr(\"IBAN\")", "TAB", "EVAL:qr('CdOrt')",
                                              "TAB",         "EVAL:qr(\"Amt\")",  "TAB", "EVAL:qrlc()"}
                            << kQrBill << "CH4431999123000889012<+1><-1>Zürich<+1><-1>12.50<+1><-1>20";
    // Splitting keeps the part after the last break: BCD, 001 and an empty line make 3.
    QTest::newRow("final line break gives an empty line")
        << QByteArrayList{"WENN_QR_CODE...", "EVAL:qrlc()"} << "BCD\r\n001\r\n"
        << "3";
    QTest::newRow("all lines, a CR/LF pair is one Return")
        << QByteArrayList{"WENN_QR_CODE...", "EVAL:qr()"} << "BCD\r\n001\n002"
        << "BCD\r001\r002";
    QTest::newRow("characters beyond Latin-1")
        << QByteArrayList{"WENN_QR_CODE...", "EVAL:qr(1)", "TAB", "EVAL:qr(2)"}
        << QString::fromUtf8("x\nŁukasz Škoda\nȘtefan 5 €") << QString::fromUtf8("Łukasz Škoda<+1><-1>Ștefan 5 €");
    QTest::newRow("lone carriage return stays") << QByteArrayList{"WENN_QR_CODE...", "EVAL:qr(0).length"} << "A\rB\nC"
                                                << "3";
    // The first line is BCD, so the SPC condition fails, yet b is not typed: SONST does not turn a
    // section for one kind of QR code into a fallback for the others.
    QTest::newRow("else part of a QR section is left out")
        << QByteArrayList{"WENN_SPC...", "STRING:a", "...SONST...", "STRING:b"} << "BCD"
        << "";
}

void TestParamEngineOutput::qrCode()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, qr);
    QFETCH(QString, typed);

    ParamEngineFixture f;
    QCOMPARE(f.load(lines), 0);
    QCOMPARE(f.engine().executeQrCode(qr), ParamEngine::OutputResult::Done);
    QCOMPARE(f.takeEvents(), typed);
}

// The installed script of one program, its keys typed on a recorded keyboard:
// the crafted bill presses exactly the keys a harmless bill presses, those of
// the script's TAB and ENTER lines.
void TestParamEngineOutput::scannedControlCharactersPressNoKeys()
{
    ParamEngine engine;
    auto backend = std::make_unique<RecordingKeyboardBackend>();
    // The raw pointer has to be taken before the move, since the transmitter owns the backend
    // afterwards. It is used only while the transmitter is alive.
    RecordingKeyboardBackend* keyboard = backend.get();
    KeyTransmitter transmitter(std::move(backend));
    connect(&engine, &ParamEngine::emitKeyEvent, &transmitter, &KeyTransmitter::transmitKeyEvent);
    QCOMPARE(engine.loadSoftware("Kontorix Finanz", shippedConfig().toUtf8()), ParamEngine::LoadResult::Loaded);

    QCOMPARE(engine.executeQrCode(kQrBill), ParamEngine::OutputResult::Done);
    const QStringList harmless = controlKeyDowns(keyboard->injected());
    // Pins the baseline to three TABs and one ENTER. Without it two empty lists would compare
    // equal, and the test would pass even if no key had been recorded.
    QCOMPARE(harmless, QStringList({"down 9", "down 9", "down 9", "down 13"}));
    // The recording accumulates, so the first bill's keys must go before the second bill is run.
    keyboard->clear();
    QCOMPARE(engine.executeQrCode(kCraftedBill), ParamEngine::OutputResult::Done);
    QCOMPARE(controlKeyDowns(keyboard->injected()), harmless);

    // With no script section of their own, an IBAN is typed and a text pasted.
    ParamEngineFixture f;
    // The text section makes the engine type the text instead of pasting it, so the characters
    // become visible in the events.
    QCOMPARE(f.load({"WENN_TEXT...", "EVAL:text()"}), 0);
    // Tab and CR/LF each become one space, while backspace and escape vanish, which gives "CH93
    // 00762011 623852957". The literal is split after \x1b because the digits 52957 would
    // otherwise be read as part of the hex escape.
    QCOMPARE(f.engine().executeIban("CH93\t0076\b2011\r\n6238\x1b"
                                    "52957"),
             ParamEngine::OutputResult::Done);
    QCOMPARE(f.takeEvents(), QString("CH93 00762011 623852957"));
    QCOMPARE(f.engine().executeText(QString::fromUtf8("Łukasz\r\nŠkoda\b\b\x1b")), ParamEngine::OutputResult::Done);
    QCOMPARE(f.takeEvents(), QString::fromUtf8("Łukasz Škoda"));
}

void TestParamEngineOutput::qrCodeFailures_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("qr");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");

    QTest::newRow("no script") << QByteArrayList{} << kQrBill << 3 << QString();
    QTest::newRow("no QR section") << QByteArrayList{"WENN_IBAN...", "STRING:x"} << kQrBill << 2
                                   << QString("Für die gewählte Kreditoren-Software sind keine QR Codes konfiguriert.");
    // Empty input is refused although the script has a matching section.
    QTest::newRow("empty text") << QByteArrayList{"WENN_QR_CODE...", "STRING:x"} << QString() << 2
                                << QString("Es konnte kein QR Code gefunden werden.");
    QTest::newRow("run error") << QByteArrayList{"WENN_QR_CODE...", "EVAL:nosuchfunction()"} << kQrBill << 2
                               << QString("Fehler in Ausdruck \"nosuchfunction()\": ReferenceError");
}

void TestParamEngineOutput::qrCodeFailures()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, qr);
    QFETCH(int, result);
    QFETCH(QString, error);

    ParamEngineFixture f;
    if (!lines.isEmpty())
        QCOMPARE(f.load(lines), 0);
    // The enum is compared as a plain int because the data column holds int: 3 for an engine
    // without a script, 2 for the other failures.
    QCOMPARE(int(f.engine().executeQrCode(qr)), result);
    // Only the beginning is compared, so whatever the script engine adds after "ReferenceError" is
    // not pinned.
    QVERIFY2(f.engine().lastError().startsWith(error), qPrintable(f.engine().lastError()));
    QCOMPARE(f.takeEvents(), QString());
}

// The last code line stays for conditions and expressions of later outputs;
// QR lines, IBAN and text do not.
void TestParamEngineOutput::codelineKeptAcrossOutputs()
{
    ParamEngineFixture f;
    // Two conditions in a row act as alternatives: the first EVAL runs for an IBAN and for a QR
    // code, but not for the code line, which reaches only the last section.
    QCOMPARE(f.load({"WENN_IBAN...", "WENN_QR_CODE...", "EVAL:[betr(), iban(), qrlc()].join('/')",
                     "...BEDINGUNG_AUFHEBEN", "WENN_ESR_27_9...", "EVAL:qrlc() + iban()"}),
             0);
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::Typed);
    // No bill and no IBAN have been seen yet, so qrlc() is 0 and iban() is empty, which joins to
    // "0".
    QCOMPARE(f.takeEvents(), QString("0"));
    QCOMPARE(f.engine().executeQrCode("BCD\n001"), ParamEngine::OutputResult::Done);
    QCOMPARE(f.takeEvents(), QString("123.45//2"));
    QCOMPARE(f.engine().executeIban(kIban), ParamEngine::OutputResult::Done);
    // The amount comes from the code line two runs earlier, and qrlc() still counts the 2 lines of
    // the previous QR code.
    QCOMPARE(f.takeEvents(), QString("123.45/") + kIban + "/2");
}

void TestParamEngineOutput::clipboardCollects()
{
    ParamEngineFixture f;
    // While collecting, TAB adds a tab, ENTER a line feed and SHIFT_TAB_5 five tabs; ESCAPE and
    // CONTROL_DOWN add nothing. The participant number 010123453 becomes 01, 012345 and 3 with
    // tabs between, and the 27-digit reference becomes a group of two and five groups of five, one
    // per line. The two meet without a separator, hence "300" in the expected text.
    QCOMPARE(f.load({"BEGINCB", "STRING:x", "TAB", "ENTER", "SPACE", "SHIFT_TAB_5", "ESCAPE", "CONTROL_DOWN",
                     "TEILNEHMERNRFORMATMITTABULATOR", "SPEZIAL_FUNKTION_5", "EVAL:'\\u00e9'", "COMMITCB"}),
             0);
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::Typed);
    QCOMPARE(f.takeEvents(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString::fromUtf8("x\t\n \t\t\t\t\t01\t012345\t300\n00000\n00000\n00001\n23456\n78903é"));
}

void TestParamEngineOutput::clipboardWithMimeType()
{
    ParamEngineFixture f;
    // The script holds ü as the single Latin-1 byte \xfc, whereas the clipboard data is UTF-8. A
    // type after COMMITCB replaces plain text, so it is the only format offered.
    QCOMPARE(f.load({"BEGINCB", "STRING:Z\xfcrich", "COMMITCB: text/x-zettik"}), 0);
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::Typed);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->formats(), QStringList{"text/x-zettik"});
    QCOMPARE(data->data("text/x-zettik"), QString::fromUtf8("Zürich").toUtf8());
}

void TestParamEngineOutput::clipboardModeSpansRuns()
{
    ParamEngineFixture f;
    // The first slip opens clipboard mode and collects a, but skips the section with COMMITCB. The
    // second skips BEGINCB, adds another a to the open buffer, commits "aa" and then types the
    // paste shortcut, which appears as events because the mode has ended.
    QCOMPARE(f.load({"WENN_ESR_27_9...", "BEGINCB", "...BEDINGUNG_AUFHEBEN", "STRING:a", "WENN_ESR_16_9...", "COMMITCB",
                     "CONTROL_DOWN", "STRING:v", "CONTROL_UP"}),
             0);
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::Typed);
    QCOMPARE(f.takeEvents(), QString());
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange16), ParamEngine::CodelineResult::Typed);
    QCOMPARE(f.takeEvents(), QString("<+15>v<-15>"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("aa"));
}

void TestParamEngineOutput::plainTextPastes()
{
    ParamEngineFixture f;
    // Empty text must not trigger the paste shortcut, which would insert whatever the clipboard
    // held before.
    f.engine().executePlainText(QString(), true);
    QCOMPARE(f.takeEvents(), QString());
    f.engine().executePlainText("Grüezi", true);
    QCOMPARE(f.takeEvents(), QString("<+15>v<-15>"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("Grüezi"));

    // In clipboard mode only the letter is collected.
    QCOMPARE(f.load({"BEGINCB"}), 0);
    // Loading alone opens nothing; BEGINCB takes effect when the code line runs the script, and
    // without COMMITCB the mode stays open for the next call.
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::Typed);
    f.engine().executePlainText("abc", true);
    QCOMPARE(f.takeEvents(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("abc"));
}

// The clipboard needs a GUI application object, so the guiless variant of this macro would not do.
QTEST_MAIN(TestParamEngineOutput)
#include "tst_paramengine_output.moc"
