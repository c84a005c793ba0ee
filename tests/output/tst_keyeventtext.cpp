/*
 * Checks the function that turns a list of key events into the text those events type. One method
 * fills a table of event lists with their expected text, and the other runs once per row and
 * compares. Each event pairs a kind (press, release, character or pause) with a code.
 */
#include "output/KeyEventText.h"
#include "output/KeyTransmitter.h"

#include <QtTest>

// Test data columns carry their values in QVariant, which needs the list declared as a metatype.
Q_DECLARE_METATYPE(QList<KeyEvent>)

namespace {

constexpr int kPress = KeyTransmitter::KeyPress;
constexpr int kRelease = KeyTransmitter::KeyRelease;
constexpr int kChar = KeyTransmitter::KeyChar;
constexpr int kDelay = KeyTransmitter::KeyDelay;

} // namespace

class TestKeyEventText : public QObject
{
    Q_OBJECT
private slots:
    void typedText_data();
    void typedText();
};

void TestKeyEventText::typedText_data()
{
    QTest::addColumn<QList<KeyEvent>>("events");
    QTest::addColumn<QString>("text");

    QTest::newRow("Latin-1 characters") << QList<KeyEvent>{{kChar, 'Z'}, {kChar, 0xFC}, {kChar, '>'}}
                                        << QString::fromUtf8("Zü>");
    // 0x1F600 lies above 0xFFFF and takes a surrogate pair, so these three events give four UTF-16
    // units.
    QTest::newRow("code points beyond Latin-1")
        << QList<KeyEvent>{{kChar, 0x141}, {kChar, 0x20AC}, {kChar, 0x1F600}} << QString::fromUtf8("Ł€😀");
    QTest::newRow("Tab, Return and Enter")
        << QList<KeyEvent>{{kPress, KeyTransmitter::Tab},    {kRelease, KeyTransmitter::Tab},
                           {kPress, KeyTransmitter::Return}, {kRelease, KeyTransmitter::Return},
                           {kPress, KeyTransmitter::Enter},  {kRelease, KeyTransmitter::Enter}}
        << "\t\n\n";
    QTest::newRow("other keys and pauses type nothing") << QList<KeyEvent>{{kPress, KeyTransmitter::Home},
                                                                           {kRelease, KeyTransmitter::Home},
                                                                           {kDelay, 200},
                                                                           {kPress, KeyTransmitter::F1},
                                                                           {kRelease, KeyTransmitter::F1}}
                                                        << "";
    // Holding Shift or Control neither adds to the text nor alters what the key inside it types.
    QTest::newRow("a modifier held around a key")
        << QList<KeyEvent>{{kPress, KeyTransmitter::Shift},    {kPress, KeyTransmitter::Tab},
                           {kRelease, KeyTransmitter::Tab},    {kRelease, KeyTransmitter::Shift},
                           {kPress, KeyTransmitter::Control},  {kChar, 'v'},
                           {kRelease, KeyTransmitter::Control}}
        << "\tv";
    // No key here completes a press followed by its own release: Tab is not pressed and Return is
    // not let go, so not even Return yields a line break.
    QTest::newRow("a release without its press") << QList<KeyEvent>{{kRelease, KeyTransmitter::Tab},
                                                                    {kPress, KeyTransmitter::Return},
                                                                    {kRelease, KeyTransmitter::Tab}}
                                                 << "";
}

void TestKeyEventText::typedText()
{
    QFETCH(QList<KeyEvent>, events);
    QFETCH(QString, text);
    // The leading :: reaches the free function; without it the name would find this method, which
    // takes no arguments.
    QCOMPARE(::typedText(events), text);
}

QTEST_GUILESS_MAIN(TestKeyEventText)
#include "tst_keyeventtext.moc"
