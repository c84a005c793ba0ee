/*
 * Drives a ParamEngine through whole script files: most tests write lines or a complete file with
 * ParamEngineFixture, load it, run it on a sample code line and compare the recorded key events as
 * text. In that text <+n> is a press of key n, <-n> its release and <~n> a pause in milliseconds;
 * other characters stand for themselves. Loading reports file, section and compile faults, while
 * running reports layout, check digit and expression faults, so a script can load and still fail
 * later. The last test does the same with the scripts of the configuration file in the source
 * tree.
 */
#include "support/ParamEngineFixture.h"

#include "app/Configuration.h"
#include "output/ResultOutput.h"
#include "output/ScriptExpressions.h"

namespace {

// The sample installation: the configuration file in the source tree's data folder.
QString shippedDataDir()
{
    // Without the environment variable the path is relative to the working directory, so the
    // program then has to be started from the top of the source tree.
    return qEnvironmentVariable("ZETTIK_SOURCE_DIR", ".") + "/data";
}

} // namespace

// Loading and compiling scripts, and code-line output.
class TestParamEngine : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the private slots in the order they are declared. A slot ending in _data is
    // not a test itself: it fills the table for the slot of the same name without the suffix,
    // which then runs once per row, so the two names must change together.
    void compileErrors_data();
    void compileErrors();
    void loadResults_data();
    void loadResults();
    void loadErrorNamesItsLine_data();
    void loadErrorNamesItsLine();
    void brokenFileIsReported();
    void utf8Detection_data();
    void utf8Detection();
    void utf8ArgumentsWarnAtLoad();
    void missingFileKeepsScript();
    void failedLineKeepsEarlierLines();
    void codelineScripts_data();
    void codelineScripts();
    void codelineResults_data();
    void codelineResults();
    void longDelaysAreCut_data();
    void longDelaysAreCut();
    void runErrorStopsRun();
    void runErrorIsLogged_data();
    void runErrorIsLogged();
    void longResultIsRefused();
    void speedResetsEachRun();
    void sharedExpressions();
    void shippedScripts_data();
    void shippedScripts();
};

void TestParamEngine::compileErrors_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("error");

    QTest::newRow("unterminated string") << QByteArrayList{"STRING:\"ab"} << QString("Ungültige Zeichenkette");
    // One quote must not count as both the opening and the closing one. A check for a quote at
    // each end that ignores the length would accept this line as an empty string.
    QTest::newRow("lone quote") << QByteArrayList{"STRING:\""} << QString("Ungültige Zeichenkette");
    QTest::newRow("unknown keyword") << QByteArrayList{"FOO"} << QString("Unbekannter Befehl: FOO");
    // The keyword is trimmed and upper-cased before the lookup, so "foo : bar" is reported as FOO.
    // The message shows the normalised keyword, not the user's spelling.
    QTest::newRow("unknown keyword upper-cased") << QByteArrayList{"foo : bar"} << QString("Unbekannter Befehl: FOO");
    // The line is split at ":=" before ":" is considered. "STRING:a:=b" thus gives the keyword
    // "STRING:a", upper-cased to STRING:A, and not the command STRING with the argument "a:=b".
    QTest::newRow("assignment takes precedence")
        << QByteArrayList{"STRING:a:=b"} << QString("Unbekannter Befehl: STRING:A");
    QTest::newRow("delay not a number") << QByteArrayList{"DELAY:x"} << QString("Ungültige Zahl");
    QTest::newRow("negative delay") << QByteArrayList{"DELAY:-5"} << QString("Ungültige Zahl");
    // A missing argument is treated like one that is not a number; there is no default pause.
    QTest::newRow("delay without number") << QByteArrayList{"DELAY"} << QString("Ungültige Zahl");
    // A bare PROG is rejected with its own message, unlike an unknown word. Values that begin with
    // "Prog:" are a different case: loadResults shows them being skipped.
    QTest::newRow("prog") << QByteArrayList{"PROG"} << QString("Ungültiger Befehl");
    // Syntax is checked while loading, so this script is refused before anything is typed. A name
    // that does not exist passes this stage and fails at run time, as in runErrorStopsRun.
    QTest::newRow("expression syntax") << QByteArrayList{"EVAL:betr("} << QString("Ungültiger Ausdruck: SyntaxError");
    // The second else is an error because a condition is open. With no condition at all, two else
    // lines are accepted, as loadResults shows.
    QTest::newRow("nested else") << QByteArrayList{"WENN_ESR_27_9...", "...SONST...", "...SONST..."}
                                 << QString("Verschachtelter SONST-Abschnitt");
    QTest::newRow("condition in else") << QByteArrayList{"WENN_ESR_27_9...", "...SONST...", "WENN_IBAN..."}
                                       << QString("WENN in SONST-Abschnitt");
}

void TestParamEngine::compileErrors()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, error);

    ParamEngineFixture f;
    QCOMPARE(f.load(lines), 2);
    // Compares the start of the message, since some messages go on after the fixed part, such as
    // the detail that follows SyntaxError.
    QVERIFY2(f.engine().lastError().startsWith(error), qPrintable(f.engine().lastError()));
}

void TestParamEngine::loadResults_data()
{
    QTest::addColumn<QByteArray>("file");
    // The plain numbers are load results as the fixture returns them; 2 is ScriptInvalid and 6 is
    // FileInvalid in the tests below. Renumbering the enumeration breaks these rows.
    QTest::addColumn<int>("result");
    // Counts what is left in the engine's program. Skipped entries do not count, and the failing
    // rows expect an empty program.
    QTest::addColumn<int>("commands");

    QTest::newRow("loaded") << QByteArray("[Testsoft]\nLine1=STRING:a\nLine2=TAB\n") << 0 << 2;
    // "STRING:=a:b" has no Line key and still counts as a command, while Name=FOO in the next row
    // is passed over. The number after Line need not start at 1 or be without gaps.
    QTest::newRow("value-only lines and any case of Line")
        << QByteArray("[Testsoft]\nSTRING:=a:b\nLINE7=TAB\nline8 = ENTER\n") << 0 << 3;
    // Three of the four entries are dropped without an error: Name is no Line key, and the prefix
    // "Prog:" is recognised in either case. TAB is the one command left.
    QTest::newRow("other keys and Prog: values skipped")
        << QByteArray("[Testsoft]\nName=FOO\nLine1=Prog:whatever\nLine2=prog: x\nLine3=TAB\n") << 0 << 1;
    QTest::newRow("script may end inside a section") << QByteArray("[Testsoft]\nLine1=WENN_IBAN...\n") << 0 << 1;
    // Both else lines stay in the program and are counted, although they have no condition to turn
    // round.
    QTest::newRow("else without condition is ignored")
        << QByteArray("[Testsoft]\nLine1=...SONST...\nLine2=...SONST...\n") << 0 << 2;
    // An empty section (3) is told apart from an absent one (4). The TAB of the following section
    // must not be picked up for it.
    QTest::newRow("section without entries") << QByteArray("[Testsoft]\n[Other]\nLine1=TAB\n") << 3 << 0;
    // Section names are compared with their case, unlike the Line keys: [testsoft] does not
    // satisfy a request for Testsoft.
    QTest::newRow("no such section") << QByteArray("[testsoft]\nLine1=TAB\n") << 4 << 0;
    // The requested section is complete and comes first, yet the load fails and no command is
    // kept. A damaged header anywhere after it spoils the whole file.
    QTest::newRow("broken header") << QByteArray("[Testsoft]\nLine1=TAB\n[Broken\n") << 6 << 0;
    // The three bytes before the first bracket must be dropped, or the first header would not be
    // recognised as one.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Testsoft]\nLine1=TAB\n") << 0 << 1;
}

void TestParamEngine::loadResults()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(int, commands);

    ParamEngineFixture f;
    QCOMPARE(f.loadFile(file), result);
    QCOMPARE(f.engine().program().size(), commands);
    // The name is taken over for every row, including those that fail. Only a file that is missing
    // leaves the previous name in place, see missingFileKeepsScript.
    QCOMPARE(f.engine().softwareName(), QByteArray(ParamEngineFixture::kSoftware));
}

void TestParamEngine::loadErrorNamesItsLine_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("cause");

    // The script's lines start on line 4 of the file.
    QTest::newRow("line that does not compile")
        << QByteArrayList{"TAB", "FOO_BAR", "TAB"} << "[Testsoft] line 5: Unbekannter Befehl: FOO_BAR";
    QTest::newRow("structure") << QByteArrayList{"WENN_ESR_27_9...", "...SONST...", "TAB", "...SONST..."}
                               << "[Testsoft] line 7: Verschachtelter SONST-Abschnitt";
}

void TestParamEngine::loadErrorNamesItsLine()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, cause);

    ParamEngineFixture f;
    QCOMPARE(f.load(lines), 2);
    // An expected message is also a check: Qt Test fails the function if the message does not
    // arrive. It has to be registered before the call that logs it.
    QTest::ignoreMessage(QtCriticalMsg, "invalid CCI file");
    QTest::ignoreMessage(QtCriticalMsg, cause.toUtf8());
    QCOMPARE(ResultOutput::loadSoftware(f.engine(), ParamEngineFixture::kSoftware, f.cciPath().toUtf8()),
             ParamEngine::LoadResult::ScriptInvalid);
    QCOMPARE(ResultOutput::loadError(f.engine()), cause);
}

// A broken header once read as a missing section, which sent the user
// looking for a software name that was there all along.
void TestParamEngine::brokenFileIsReported()
{
    ParamEngineFixture f;
    QCOMPARE(f.load({"TAB"}), 0);
    QFile file(f.cciPath());
    QVERIFY(file.open(QIODevice::Append));
    file.write("[Broken\n");
    file.close();
    QTest::ignoreMessage(QtCriticalMsg, "invalid CCI file");
    QTest::ignoreMessage(QtCriticalMsg, "ZkPenConfig.cci line 5: the section header has no closing \"]\"");
    QCOMPARE(ResultOutput::loadSoftware(f.engine(), ParamEngineFixture::kSoftware, f.cciPath().toUtf8()),
             ParamEngine::LoadResult::FileInvalid);
}

void TestParamEngine::utf8Detection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");

    QTest::newRow("ASCII") << QByteArray("abc") << false;
    // FC and E9 are followed by plain letters or a blank, and C3 by an x, so none of them starts a
    // valid sequence. High bytes alone do not make a text UTF-8.
    QTest::newRow("Latin-1") << QByteArray("Z\xfcrich \xe9t\xe9 \xc3x") << false;
    // A lead byte with nothing after it is no sequence; the check must not read past the end to
    // look for the rest.
    QTest::newRow("lead byte at the end") << QByteArray("abc\xc3") << false;
    QTest::newRow("two-byte sequence") << QByteArray("Z\xc3\xbcrich") << true;
    QTest::newRow("three- and two-byte sequences") << QByteArray("\xe2\x82\xac\xc5\x91") << true;
    QTest::newRow("four-byte sequence") << QByteArray("\xf0\x9f\x98\x80") << true;
    // 85 alone is not valid UTF-8 but still gives true, because the range 80 to 9F holds control
    // codes in Latin-1, which ordinary text does not contain.
    QTest::newRow("C1 control byte") << QByteArray("a\x85") << true;
}

void TestParamEngine::utf8Detection()
{
    QFETCH(QByteArray, bytes);
    QTEST(looksLikeUtf8(bytes), "utf8");
}

// A file saved as UTF-8 loads (the format is Latin-1) but says so.
void TestParamEngine::utf8ArgumentsWarnAtLoad()
{
    ParamEngineFixture f;
    const char* warning = "Configuration file, section [Testsoft] line %1: the %2 argument looks like UTF-8 or "
                          "holds C1 control bytes; the file is read as Latin-1";
    QTest::ignoreMessage(QtWarningMsg, QString(warning).arg(4).arg("STRING").toUtf8());
    QTest::ignoreMessage(QtWarningMsg, QString(warning).arg(6).arg("EVAL").toUtf8());
    QCOMPARE(f.load({"STRING:\xe2\x82\xac\xc5\x91", "STRING:Z\xfcrich", "EVAL:'\xc3\xbc'"}), 0);
}

void TestParamEngine::missingFileKeepsScript()
{
    ParamEngineFixture f;
    QCOMPARE(f.load({"STRING:a"}), 0);
    // Both the name and the file differ from what is loaded, so the checks below would notice if
    // either the name or the program had been replaced before the file was opened.
    QCOMPARE(f.engine().loadSoftware("Other", "/nonexistent/ZkPenConfig.cci"), ParamEngine::LoadResult::FileMissing);
    QCOMPARE(f.engine().softwareName(), QByteArray(ParamEngineFixture::kSoftware));
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::Typed);
    QCOMPARE(f.takeEvents(), QString("a"));
}

void TestParamEngine::failedLineKeepsEarlierLines()
{
    ParamEngineFixture f;
    QCOMPARE(f.load({"STRING:a", "FOO", "STRING:b"}), 2);
    // The failed load leaves a program that can be run: commands before the bad line stay, and the
    // bad line and those after it are gone. A caller that ignores the load result would type half
    // a script.
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::Typed);
    QCOMPARE(f.takeEvents(), QString("a"));
}

void TestParamEngine::codelineScripts_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("codeline");
    QTest::addColumn<QString>("typed");

    // The samples are turned into QByteArray here because a bare char pointer streamed into a row
    // becomes a QString, which does not match the column's type.
    const QByteArray orange = Slip::kOrange;
    const QByteArray orange16 = Slip::kOrange16;
    const QByteArray five = Slip::kFiveDigit;
    const QByteArray red = Slip::kRed;

    // Text and its pacing
    QTest::newRow("speed line") << QByteArrayList{"AUSGABE50ZEICHENPROSEC", "STRING:\"ab\""} << orange
                                << "a<~20>b<~20>";
    QTest::newRow("without speed line") << QByteArrayList{"STRING:\"ab\""} << orange << "ab";
    // The pause is 1000 divided by the characters per second, rounded down: 40 gives 25 and 30
    // gives 33. A speed line holds until the next one. SPACE gets no pause even with a speed set,
    // hence " a<~10>" with nothing after the blank.
    QTest::newRow("speeds") << QByteArrayList{"AUSGABE100ZEICHENPROSEC",
                                              "SPACE",
                                              "STRING:a",
                                              "AUSGABE40ZEICHENPROSEC",
                                              "STRING:b",
                                              "AUSGABE30ZEICHENPROSEC",
                                              "STRING:c",
                                              "AUSGABE20ZEICHENPROSEC",
                                              "STRING:d",
                                              "AUSGABE10ZEICHENPROSEC",
                                              "STRING:e"}
                            << orange << " a<~10>b<~25>c<~33>d<~50>e<~100>";
    QTest::newRow("keyword case and blanks") << QByteArrayList{"string : ab"} << orange << "ab";
    QTest::newRow("blank inside") << QByteArrayList{"STRING:a b"} << orange << "a b";
    // The tab inside the quotes is typed as a blank. A real tab character here could otherwise act
    // like the Tab key; scripts use the TAB command for that.
    QTest::newRow("white space folded") << QByteArrayList{"STRING:\"a\tb\""} << orange << "a b";
    QTest::newRow("argument after :=") << QByteArrayList{"STRING:=x:y"} << orange << "x:y";
    // The byte FC comes out as one character, U+00FC, as Latin-1 maps bytes to characters one to
    // one.
    QTest::newRow("Latin-1 bytes") << QByteArrayList{"STRING:Z\xfcrich"} << orange << QString::fromLatin1("Z\xfcrich");
    QTest::newRow("delay") << QByteArrayList{"STRING:a", "DELAY:250", "STRING:b"} << orange << "a<~250>b";

    // Conditions
    const QByteArrayList orGroup = {"WENN_ESR_16_9...",      "STRING:x", "WENN_ESR_27_9...", "STRING:y",
                                    "...BEDINGUNG_AUFHEBEN", "STRING:z"};
    // A condition that follows another without a cancelling line widens it instead of replacing
    // it. Here the first is false, so x is skipped, the second is true, so y is typed, and z comes
    // after the cancelling line.
    QTest::newRow("or: second condition true") << orGroup << orange << "yz";
    // The first condition is true and stays so when the second one fails, so y is typed too.
    // Treating the second condition as a fresh start would give "xz".
    QTest::newRow("or: first condition true") << orGroup << orange16 << "xyz";
    const QByteArrayList ifElse = {"WENN_ESR_27_9...", "STRING:x", "...SONST...", "STRING:y"};
    QTest::newRow("if branch") << ifElse << orange << "x";
    QTest::newRow("else branch") << ifElse << orange16 << "y";
    QTest::newRow("else branch of 5_15") << ifElse << five << "y";
    QTest::newRow("check digits ok") << QByteArrayList{"WENN_ESR_PRUEFUNG_OK...", "STRING:ok"} << red << "ok";
    QTest::newRow("layout conditions") << QByteArrayList{"WENN_ESR_15_5...",   "STRING:5", "...BEDINGUNG_AUFHEBEN",
                                                         "WENN_ROTER_27_9...", "STRING:7", "...BEDINGUNG_AUFHEBEN",
                                                         "WENN_QR_CODE...",    "STRING:q", "...BEDINGUNG_AUFHEBEN",
                                                         "WENN_IBAN...",       "STRING:i"}
                                       << red << "7";

    // Code-line fields
    QTest::newRow("amount formats") << QByteArrayList{"PUNKTBETRAG",  "TAB",           "KOMMABETRAG",
                                                      "TAB",          "FRANKENBETRAG", "TAB",
                                                      "RAPPENBETRAG", "TAB",           "PUNKTBETRAGMITVORNULLEN"}
                                    << orange << "123.45<+1><-1>123,45<+1><-1>123<+1><-1>45<+1><-1>00000123.45";
    // The padding follows the width of the amount field: nine digits here, 000012345, against ten
    // on the orange line above, 0000012345.
    QTest::newRow("padded amount of 5_15") << QByteArrayList{"PUNKTBETRAGMITVORNULLEN"} << five << "0000123.45";
    QTest::newRow("no amount, nothing padded")
        << QByteArrayList{"PUNKTBETRAGMITVORNULLEN", "RAPPENBETRAG"} << red << "";
    // The same nine digits in three shapes: 01, 012345 and 3 are joined with hyphens, and the NN
    // form also drops the leading zero of the middle part.
    QTest::newRow("participant formats") << QByteArrayList{"TEILNEHMERNR", "SPACE", "TEILNEHMERNRFORMAT", "SPACE",
                                                           "TEILNEHMERNRFORMATNN"}
                                         << orange << "010123453 01-012345-3 01-12345-3";
    QTest::newRow("participant with tabs")
        << QByteArrayList{"TEILNEHMERNRFORMATMITTABULATOR"} << orange << "01<+1><-1>012345<+1><-1>3";
    QTest::newRow("participant with tabs of 5_15")
        << QByteArrayList{"TEILNEHMERNRFORMATMITTABULATOR"} << five << "12347";
    // The last two commands cut the same digits differently. 00, 12345 and 70 are separated by
    // tabs, while the hyphenated form splits 001234570 into 00, 123457 and 0.
    QTest::newRow("red slip clearing number")
        << QByteArrayList{"TEILNEHMERNRFORMATMITTABULATOR", "CLEARINGNR", "SPACE",
                          "CLEARINGNRFORMATMITTABULATOR",   "SPACE",      "SPEZIAL_FUNKTION_VRSG_MINUS"}
        << red << "12345 00<+1><-1>12345<+1><-1>70 00-123457-0";
    QTest::newRow("clearing number only on red slips")
        << QByteArrayList{"CLEARINGNR", "CLEARINGNRFORMATMITTABULATOR", "SPEZIAL_FUNKTION_VRSG_MINUS"} << orange << "";
    QTest::newRow("whole line") << QByteArrayList{"KOMPLETTEKODIERZEILE", "ENTER",
                                                  "KOMPLETTEKODIERZEILEOHNELEERZEICHEN", "ENTER",
                                                  "KOMPLETTEKODIERZEILENURZIFFERN"}
                                << orange
                                << QString(Slip::kOrange) +
                                       "<+32><-32>0100000123458>000000000000000012345678903+010123453><+32><-32>"
                                       "0100000123458000000000000000012345678903010123453";
    QTest::newRow("document codes") << QByteArrayList{"REFERENZNR", "SPACE", "BELEGARTENCODE",
                                                      "PRUEFZIFFERBETRAG_BELEGARTENCODE"}
                                    << orange << "000000000000000012345678903 018";
    // The last command types nothing on this layout, so the output ends with the fifteen digits of
    // the one before it. The next row shows the reverse for a 16-digit line.
    QTest::newRow("total check of 5_15") << QByteArrayList{"PRUEFZIFFERGESAMT(NUR15_5)", "SPACE",
                                                           "P4_K_BC_BETRAG_BEI_15_5", "BC_BETRAG_BEI_16_9"}
                                         << five << "08 080001000012345";
    QTest::newRow("start of a 16-digit line")
        << QByteArrayList{"BC_BETRAG_BEI_16_9", "P4_K_BC_BETRAG_BEI_15_5"} << orange16 << "010000012345";
    QTest::newRow("slip kind codes of 9_27")
        << QByteArrayList{"ESR_TYP_NORMAL", "ESR_TYP_UMSETZUNG1", "ESR_TYP_UMSETZUNG2"} << orange << "23B";
    QTest::newRow("slip kind codes of 9_16")
        << QByteArrayList{"ESR_TYP_NORMAL", "ESR_TYP_UMSETZUNG1", "ESR_TYP_UMSETZUNG2"} << orange16 << "12A";
    QTest::newRow("slip kind codes of red slip")
        << QByteArrayList{"ESR_TYP_NORMAL", "ESR_TYP_UMSETZUNG1", "ESR_TYP_UMSETZUNG2"} << red << "74G";
    // These codes ignore the speed line, unlike text from STRING or EVAL. The value also differs
    // from the script function: esrtyp() gives 1 for the same orange line further down.
    QTest::newRow("slip kind code is not paced")
        << QByteArrayList{"AUSGABE10ZEICHENPROSEC", "ESR_TYP_NORMAL"} << orange << "2";
    // Groups of five are counted from the right, so the short group comes first: 27 digits leave 2
    // in front, 16 leave 1, and 15 divide evenly.
    QTest::newRow("reference in groups") << QByteArrayList{"SPEZIAL_FUNKTION_5"} << orange
                                         << "00 00000 00000 00001 23456 78903";
    QTest::newRow("reference in groups of 9_16")
        << QByteArrayList{"SPEZIAL_FUNKTION_5"} << orange16 << "0 00000 00123 45676";
    QTest::newRow("reference in groups of 5_15") << QByteArrayList{"SPEZIAL_FUNKTION_5"} << five << "00000 00001 23457";

    // Expressions
    QTest::newRow("expression") << QByteArrayList{"EVAL:betr().replace(\".\", \",\")"} << orange << "123,45";
    // The script engine turns the escape into a real tab, which reaches the output unchanged;
    // STRING would have folded it into a blank.
    QTest::newRow("expression value not folded") << QByteArrayList{"EVAL:'a\\tb'"} << orange << "a\tb";
    // Division by zero is an ordinary value in the script language, so the run succeeds and the
    // word is typed.
    QTest::newRow("expression after :=") << QByteArrayList{"EVAL:=1/0"} << orange << "Infinity";
    QTest::newRow("expression paced") << QByteArrayList{"AUSGABE100ZEICHENPROSEC", "EVAL:esrtyp()"} << orange
                                      << "1<~10>";

    // Keys
    QTest::newRow("enter and return") << QByteArrayList{"ENTER", "RETURN", "ENTER2", "ESCAPE"} << orange
                                      << "<+32><-32><+0><-0><+0><-0><+31><-31>";
    QTest::newRow("five tabs") << QByteArrayList{"5*TAB"} << orange << QString("<+1><-1>").repeated(5);
    // Shift is pressed before Tab and released after it. The fivefold form repeats the whole
    // sequence instead of holding Shift across the five tabs.
    QTest::newRow("shift tab") << QByteArrayList{"SHIFT_TAB"} << orange << "<+16><+1><-1><-16>";
    QTest::newRow("five shift tabs") << QByteArrayList{"SHIFT_TAB_5"} << orange
                                     << QString("<+16><+1><-1><-16>").repeated(5);
    QTest::newRow("navigation keys")
        << QByteArrayList{"HOME",
                          "END",
                          "INSERT",
                          "DELETE",
                          "BACKSPACE",
                          "PAGEUP",
                          "PAGEDOWN",
                          "LEFTCONTROL",
                          "RIGHT_CONTROL",
                          "CURSORNACHUNTEN",
                          "CURSORNACHOBEN",
                          "CURSORNACHLINKS",
                          "CURSORNACHRECHTS"}
        << orange
        << "<+2><-2><+3><-3><+4><-4><+5><-5><+6><-6><+7><-7><+8><-8><+9><-9><+10><-10><+11><-11><+12><-12>"
           "<+13><-13><+14><-14>";
    QTest::newRow("function keys") << QByteArrayList{"F1", "F12"} << orange << "<+18><-18><+29><-29>";
    // Down and up are separate commands, so a script has to release what it holds. CONTROL_DOWN
    // uses key 15, not the 9 of LEFTCONTROL above.
    QTest::newRow("held modifiers") << QByteArrayList{"CONTROL_DOWN", "CONTROL_UP", "COMMAND_DOWN", "COMMAND_UP",
                                                      "SHIFT_DOWN",   "SHIFT_UP",   "ALT_DOWN",     "ALT_UP",
                                                      "ALTGR_DOWN",   "ALTGR_UP"}
                                    << orange << "<+15><-15><+30><-30><+16><-16><+17><-17><+33><-33>";
}

void TestParamEngine::codelineScripts()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, codeline);
    QFETCH(QString, typed);

    ParamEngineFixture f;
    // The script must load completely first; otherwise the part before a bad line would run and
    // the row would fail with a misleading difference in the typed text.
    QCOMPARE(f.load(lines), 0);
    QCOMPARE(f.engine().executeCodeline(codeline), ParamEngine::CodelineResult::Typed);
    QCOMPARE(f.takeEvents(), typed);
}

void TestParamEngine::codelineResults_data()
{
    QTest::addColumn<bool>("withScript");
    QTest::addColumn<QByteArray>("codeline");
    QTest::addColumn<int>("result");

    QTest::newRow("unknown layout") << true << QByteArray("12345") << 1;
    // The reference number ends in 4 where the valid sample has 3. The layout is still recognised,
    // which separates this result from 1.
    QTest::newRow("wrong check digit") << true << QByteArray("0100000123458>000000000000000012345678904+ 010123453>")
                                       << 2;
    QTest::newRow("no script") << false << QByteArray(Slip::kOrange) << 3;
    // The layout is examined before the script: with both missing, the answer is 1 and not 3.
    QTest::newRow("unknown layout without script") << false << QByteArray("") << 1;
}

void TestParamEngine::codelineResults()
{
    QFETCH(bool, withScript);
    QFETCH(QByteArray, codeline);
    QFETCH(int, result);

    ParamEngineFixture f;
    if (withScript)
        QCOMPARE(f.load({"STRING:a"}), 0);
    QCOMPARE(int(f.engine().executeCodeline(codeline)), result);
    // A refused code line must not leave a single key event behind, as the keys go out while the
    // script runs and cannot be taken back.
    QCOMPARE(f.takeEvents(), QString());
}

void TestParamEngine::longDelaysAreCut_data()
{
    QTest::addColumn<QByteArray>("ms");
    QTest::newRow("just above the limit") << QByteArray("10001");
    QTest::newRow("the int maximum") << QByteArray("2147483647");
    // This is 2 to the power of 32. Cut down to 32 bits it would be 0, so the limit has to be
    // applied before any narrowing.
    QTest::newRow("beyond int") << QByteArray("4294967296");
    QTest::newRow("beyond any integer") << QByteArray("99999999999999999999999999");
}

// A long pause freezes the application, one beyond int was silently dropped.
void TestParamEngine::longDelaysAreCut()
{
    QFETCH(QByteArray, ms);
    ParamEngineFixture f;
    // The anchors and the number tie the warning to the second line. The first line asks for
    // exactly 10000, which is still allowed and runs unchanged, so both pauses come out equal.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^DELAY:" + ms +
                                                          " is longer than the longest pause; "
                                                          "waiting 10000 ms instead$"));
    QCOMPARE(f.load({"DELAY:10000", "DELAY:" + ms}), 0);
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::Typed);
    QCOMPARE(f.takeEvents(), QString("<~10000><~10000>"));
}

void TestParamEngine::runErrorStopsRun()
{
    ParamEngineFixture f;
    // The unknown function is valid syntax, so the load succeeds and the fault shows up only when
    // the line is reached.
    QCOMPARE(f.load({"STRING:a", "EVAL:nosuchfunction()", "STRING:b"}), 0);
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::RunFailed);
    // What was sent before the error stays sent, and nothing after it follows.
    QCOMPARE(f.takeEvents(), QString("a"));
    QVERIFY2(f.engine().lastError().startsWith("Fehler in Ausdruck \"nosuchfunction()\": "),
             qPrintable(f.engine().lastError()));

    // The next output starts with a clean error.
    QCOMPARE(f.engine().executeIban("CH9300762011623852957"), ParamEngine::OutputResult::Done);
    QCOMPARE(f.engine().lastError(), QString());
}

// The log names the engine's own message, not only the broken file; what a
// script put into it from the slip stays out.
void TestParamEngine::runErrorIsLogged_data()
{
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("logged");
    // The raw strings need the delimiter x because the expected text itself contains a closing
    // parenthesis followed by a quote, which would end a plain raw string.
    QTest::newRow("unknown function")
        << QByteArray("nosuchfunction()")
        << R"x(EVAL "nosuchfunction()" failed: "ReferenceError: identifier 'nosuchfunction' undefined")x";
    QTest::newRow("a value thrown") << QByteArray("throw 'Referenz ' + refnr()")
                                    << R"x(EVAL "throw 'Referenz ' + refnr()" failed: "Referenz …")x";
    // Replacing whole field values is not enough: eleven characters cut out of the reference
    // number must disappear from the log as well.
    QTest::newRow("part of a value") << QByteArray("throw 'Teil: ' + refnr().substring(9, 20)")
                                     << R"x(EVAL "throw 'Teil: ' + refnr().substring(9, 20)" failed: "Teil: …")x";
    // The slip's value has no blank on either side, so it cannot be found by splitting at words.
    // The script's own text around it has to survive.
    QTest::newRow("glued to the script's text") << QByteArray("throw 'Betrag' + betr() + 'CHF'")
                                                << R"x(EVAL "throw 'Betrag' + betr() + 'CHF'" failed: "Betrag…CHF")x";
    QTest::newRow("an amount") << QByteArray("throw 'Betrag ' + betr()")
                               << R"x(EVAL "throw 'Betrag ' + betr()" failed: "Betrag …")x";
}

void TestParamEngine::runErrorIsLogged()
{
    QFETCH(QByteArray, expression);
    QFETCH(QString, logged);
    ParamEngineFixture f;
    QCOMPARE(f.load({"EVAL:" + expression}), 0);
    QTest::ignoreMessage(QtCriticalMsg, "invalid CCI file");
    QTest::ignoreMessage(QtCriticalMsg, logged.toUtf8().constData());
    ResultOutput::run(f.engine(), ResultOutput::CodelineSucc, Slip::kOrange);
    // Checks the part of the engine's message that does not depend on the slip; the expression is
    // decoded as Latin-1, like the file it came from.
    QVERIFY(f.engine().lastError().startsWith("Fehler in Ausdruck \"" + QString::fromLatin1(expression) + "\": "));
}

// Twenty million characters would be as many key events and gigabytes.
void TestParamEngine::longResultIsRefused()
{
    ParamEngineFixture f;
    QCOMPARE(f.load({"STRING:a", "EVAL:'x'.repeat(20000000)", "STRING:b"}), 0);
    // The result is refused as a whole rather than shortened, in contrast to DELAY, where a too
    // long value is cut to the limit. The run then ends as with any failing expression.
    QTest::ignoreMessage(QtWarningMsg, "EVAL result of 20000000 bytes refused: longer than 65536 bytes");
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::RunFailed);
    QCOMPARE(f.takeEvents(), QString("a"));
}

void TestParamEngine::speedResetsEachRun()
{
    ParamEngineFixture f;
    // The speed line is inside a condition that holds for the first code line only. The second run
    // skips it, so a speed left over from the first would show as "a<~100>" again.
    QCOMPARE(f.load({"WENN_ESR_27_9...", "AUSGABE10ZEICHENPROSEC", "...BEDINGUNG_AUFHEBEN", "STRING:a"}), 0);
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange), ParamEngine::CodelineResult::Typed);
    QCOMPARE(f.takeEvents(), QString("a<~100>"));
    QCOMPARE(f.engine().executeCodeline(Slip::kOrange16), ParamEngine::CodelineResult::Typed);
    QCOMPARE(f.takeEvents(), QString("a"));
}

// Engines handed one expression engine see each other's globals, and it
// outlives the first of them; an engine of its own starts without them.
void TestParamEngine::sharedExpressions()
{
    ParamEngineFixture f;
    QCOMPARE(f.load({"EVAL:runs = typeof runs == 'number' ? runs + 1 : 1"}), 0);
    // Loads and runs the script on the given engine and collects the characters, which are the
    // second argument of the signal. It returns "failed" instead of using QCOMPARE, whose plain
    // return does not compile in a function that returns a value.
    const auto typed = [&f](ParamEngine* engine) {
        QSignalSpy spy(engine, &ParamEngine::emitKeyEvent);
        if (engine->loadSoftware(ParamEngineFixture::kSoftware, f.cciPath().toUtf8()) !=
                ParamEngine::LoadResult::Loaded ||
            engine->executeCodeline(Slip::kOrange) != ParamEngine::CodelineResult::Typed)
            return QString("failed");
        QString text;
        for (const QList<QVariant>& event : qAsConst(spy))
            text += QChar(event.at(1).toInt());
        return text;
    };
    const auto expressions = std::make_shared<ScriptExpressions>();
    auto first = std::make_unique<ParamEngine>(expressions);
    QCOMPARE(typed(first.get()), QString("1"));
    // The script is loaded again between the two calls, so the count of 2 shows that loading does
    // not clear the globals.
    QCOMPARE(typed(first.get()), QString("2"));
    // Destroying the first engine drops its share of the expression engine; the local pointer and
    // then the second engine keep it alive, so the count goes on to 3.
    first.reset();
    ParamEngine second(expressions);
    QCOMPARE(typed(&second), QString("3"));
    ParamEngine own;
    QCOMPARE(typed(&own), QString("1"));
}

void TestParamEngine::shippedScripts_data()
{
    QTest::addColumn<QByteArray>("software");
    // The names the settings offer, from the installation's configuration file.
    const Configuration installed(nullptr, shippedDataDir());
    // Names go back to Latin-1 bytes because that is how the file is read and how loadSoftware
    // compares them with the section headers.
    for (const QString& name : installed.financialSoftwares())
        QTest::newRow(qPrintable(name)) << name.toLatin1();
    // Without the file one row remains, and it fails to load.
    if (!QFileInfo::exists(installed.cciFilePath()))
        QTest::newRow("missing configuration file") << QByteArray("Kontorix Finanz");
}

// Every script of the installed configuration file compiles and runs for
// each kind of result.
void TestParamEngine::shippedScripts()
{
    QFETCH(QByteArray, software);

    // A new engine per row with its own expression engine, so globals set by one script cannot
    // help the next one to pass.
    ParamEngine engine;
    QCOMPARE(engine.loadSoftware(software, Configuration(nullptr, shippedDataDir()).cciFilePath().toUtf8()),
             ParamEngine::LoadResult::Loaded);
    // Four different layouts let scripts that branch on the slip kind take different paths. Only
    // the result is checked here, not what is typed.
    for (const char* line : {Slip::kOrange, Slip::kOrange16, Slip::kFiveDigit, Slip::kRed})
        QCOMPARE(engine.executeCodeline(line), ParamEngine::CodelineResult::Typed);
    const auto qr = engine.executeQrCode("SPC\n0200\n1\nCH4431999123000889012\nS\nAlpha AG");
    // Shows the engine's message on failure, as the result value alone would not say which
    // expression of the script broke.
    QVERIFY2(qr == ParamEngine::OutputResult::Done, qPrintable(engine.lastError()));
    QCOMPARE(engine.executeIban("CH9300762011623852957"), ParamEngine::OutputResult::Done);
    QCOMPARE(engine.executeText("Rechnung 42"), ParamEngine::OutputResult::Done);
}

// The generated moc code is included at the end because the class is declared in this source file
// and must be complete before that code is compiled.
QTEST_MAIN(TestParamEngine)
#include "tst_paramengine.moc"
