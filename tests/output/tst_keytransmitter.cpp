/*
 * Feeds key events to a KeyTransmitter and compares what arrives at its keyboard backend. A
 * recording backend lists its calls as strings, such as "down 65" and "up 65" for virtual key 65
 * or "pause 50" for a wait. The transmitter takes ownership of the backend, so the tests keep a
 * raw pointer to read that list, good only while the transmitter lives. Events build on each
 * other: a modifier the script holds changes what a later character sends.
 */
#include "output/KeyTransmitter.h"
#include "support/RecordingKeyboardBackend.h"

#include <QtTest>

#include <limits>

using Events = QList<QPair<int, int>>;
// The alias is needed: the comma in QPair<int, int> would split the macro's single argument in
// two.
Q_DECLARE_METATYPE(Events)

namespace {

constexpr int kPress = KeyTransmitter::KeyPress;
constexpr int kRelease = KeyTransmitter::KeyRelease;
constexpr int kChar = KeyTransmitter::KeyChar;
constexpr int kDelay = KeyTransmitter::KeyDelay;
// '@' as on layouts that type it with Ctrl+Alt and the Q key.
constexpr int kAt = '@';
// Letter keys have the code of their capital, so this key shows up as 81 in the expected lists.
constexpr int kVkQ = 'Q';
// The euro sign as on layouts that type it with AltGr and the E key.
constexpr int kEuro = 0x20AC;
constexpr int kVkE = 'E';

} // namespace

// A slot ending in _data is not run as a test; it fills the rows for the slot named without that
// ending.
class TestKeyTransmitter : public QObject
{
    Q_OBJECT
private slots:
    void injectsKeyEvents_data();
    void injectsKeyEvents();
    void warnsAboutUnknownKeyCode();
    void warnsAboutCharacterWithoutKey_data();
    void warnsAboutCharacterWithoutKey();
    void dropsEventsWithoutKeyboard();
    void noCodeEntryWithoutKeypadSupport();
};

void TestKeyTransmitter::injectsKeyEvents_data()
{
    QTest::addColumn<Events>("events");
    QTest::addColumn<QStringList>("injected");

    // 16, 17 and 18 are the virtual keys for Shift, Ctrl and Alt. The transmitter wraps Shift
    // around the letter by itself.
    QTest::newRow("capital needs shift") << Events{{kChar, 'A'}} << QStringList{"down 16", "down 65", "up 65", "up 16"};
    // Shift is already down, so the character adds no second press and, just as important, no
    // release: the last "up 16" comes from the script's own event.
    QTest::newRow("capital while shift held")
        << Events{{kPress, KeyTransmitter::Shift}, {kChar, 'A'}, {kRelease, KeyTransmitter::Shift}}
        << QStringList{"down 16", "down 65", "up 65", "up 16"};
    QTest::newRow("paste shortcut") << Events{{kPress, KeyTransmitter::Control},
                                              {kChar, 'v'},
                                              {kRelease, KeyTransmitter::Control}}
                                    << QStringList{"down 17", "down 86", "up 86", "up 17"};
    QTest::newRow("modifiers pressed shift, ctrl, alt and released in reverse")
        << Events{{kChar, kAt}} << QStringList{"down 17", "down 18", "down 81", "up 81", "up 18", "up 17"};
    // The left key 162 satisfies the Ctrl that '@' needs, so only Alt is added around the Q key.
    QTest::newRow("left control counts as held ctrl")
        << Events{{kPress, KeyTransmitter::ControlL}, {kChar, kAt}, {kRelease, KeyTransmitter::ControlL}}
        << QStringList{"down 162", "down 18", "down 81", "up 81", "up 18", "up 162"};
    // Here 163 is down, yet a separate 17 is still pressed and released around the character.
    QTest::newRow("right control does not count as held")
        << Events{{kPress, KeyTransmitter::ControlR}, {kChar, kAt}, {kRelease, KeyTransmitter::ControlR}}
        << QStringList{"down 163", "down 17", "down 18", "down 81", "up 81", "up 18", "up 17", "up 163"};
    // Command goes out as 17 but is not remembered as held, so '@' presses 17 again, and the list
    // ends with two releases.
    QTest::newRow("command sends ctrl without holding it")
        << Events{{kPress, KeyTransmitter::Command}, {kChar, kAt}, {kRelease, KeyTransmitter::Command}}
        << QStringList{"down 17", "down 17", "down 18", "down 81", "up 81", "up 18", "up 17", "up 17"};
    // Only the missing Ctrl is added and taken away again; Alt stays down until the script
    // releases it.
    QTest::newRow("alt held by the script")
        << Events{{kPress, KeyTransmitter::Alt}, {kChar, kAt}, {kRelease, KeyTransmitter::Alt}}
        << QStringList{"down 18", "down 17", "down 81", "up 81", "up 17", "up 18"};
    // With no key for 252, Alt is held while the keypad types the four digits 0252. Keypad digit d
    // is key 96 + d, so 2 is 98 and 5 is 101.
    QTest::newRow("character without key entered by keypad code")
        << Events{{kChar, 252}} << QStringList{"down 18",  "down 96", "up 96",   "down 98", "up 98",
                                               "down 101", "up 101",  "down 98", "up 98",   "up 18"};
    // The euro sign is above 255 but has a key in this backend, so it goes out as AltGr (165) with
    // E (69) and needs no keypad code.
    QTest::newRow("character beyond Latin-1 with a key")
        << Events{{kChar, kEuro}} << QStringList{"down 165", "down 69", "up 69", "up 165"};
    // Code 7 is typed as 0007: three times key 96, then 103.
    QTest::newRow("low code gets leading zeros")
        << Events{{kChar, 7}} << QStringList{"down 18", "down 96", "up 96",    "down 96", "up 96",
                                             "down 96", "up 96",   "down 103", "up 103",  "up 18"};
    QTest::newRow("return and enter are the same key")
        << Events{{kPress, KeyTransmitter::Return}, {kRelease, KeyTransmitter::Enter}}
        << QStringList{"down 13", "up 13"};
    // Presses alone: each gives one "down" entry, and the transmitter adds no releases of its own.
    QTest::newRow("special keys") << Events{{kPress, KeyTransmitter::Tab},      {kPress, KeyTransmitter::Home},
                                            {kPress, KeyTransmitter::PageDown}, {kPress, KeyTransmitter::CursorDown},
                                            {kPress, KeyTransmitter::F1},       {kPress, KeyTransmitter::F12},
                                            {kPress, KeyTransmitter::Escape},   {kPress, KeyTransmitter::Backspace}}
                                  << QStringList{"down 9",   "down 36",  "down 34", "down 40",
                                                 "down 112", "down 123", "down 27", "down 8"};
    QTest::newRow("delay") << Events{{kDelay, 50}, {kChar, 'a'}} << QStringList{"pause 50", "down 65", "up 65"};
    // The largest int is cut to 10000, and the negative pause leaves no entry at all.
    QTest::newRow("pause cut to the longest")
        << Events{{kDelay, std::numeric_limits<int>::max()}, {kDelay, -1}} << QStringList{"pause 10000"};
    QTest::newRow("unknown kind") << Events{{7, 65}} << QStringList{};
}

void TestKeyTransmitter::injectsKeyEvents()
{
    QFETCH(Events, events);
    QFETCH(QStringList, injected);

    // The mappings and the raw pointer must be taken before the move, after which this unique_ptr
    // is empty.
    auto backend = std::make_unique<RecordingKeyboardBackend>();
    backend->setCharKey(kAt, kVkQ, KeyModifier::Control | KeyModifier::Alt);
    backend->setCharKey(kEuro, kVkE, KeyModifier::AltGr);
    RecordingKeyboardBackend* recorder = backend.get();
    KeyTransmitter transmitter(std::move(backend));
    for (const auto& event : events)
        transmitter.transmitKeyEvent(event.first, event.second);
    QCOMPARE(recorder->injected(), injected);
}

void TestKeyTransmitter::warnsAboutUnknownKeyCode()
{
    auto backend = std::make_unique<RecordingKeyboardBackend>();
    RecordingKeyboardBackend* recorder = backend.get();
    KeyTransmitter transmitter(std::move(backend));
    // Each ignoreMessage call accounts for one message, and the test fails if it does not come, so
    // press and release must both warn.
    QTest::ignoreMessage(QtWarningMsg, "KeyTransmitter: Unknown key code 33");
    transmitter.transmitKeyEvent(kPress, KeyTransmitter::AltGr);
    QTest::ignoreMessage(QtWarningMsg, "KeyTransmitter: Unknown key code 33");
    transmitter.transmitKeyEvent(kRelease, KeyTransmitter::AltGr);
    QVERIFY(recorder->injected().isEmpty());
}

void TestKeyTransmitter::warnsAboutCharacterWithoutKey_data()
{
    QTest::addColumn<Events>("events");
    QTest::addColumn<QStringList>("injected");

    // 255 is refused although 252 in the other table is entered by keypad.
    QTest::newRow("255 has no keypad code") << Events{{kChar, 255}} << QStringList{};
    QTest::newRow("beyond Latin-1 has no keypad code") << Events{{kChar, 0x141}} << QStringList{};
    // A held modifier rules out keypad entry: 252 is left out, and just the script's own Shift
    // events remain.
    QTest::newRow("shift held") << Events{{kPress, KeyTransmitter::Shift},
                                          {kChar, 252},
                                          {kRelease, KeyTransmitter::Shift}}
                                << QStringList{"down 16", "up 16"};
    QTest::newRow("ctrl held") << Events{{kPress, KeyTransmitter::Control}, {kChar, 233}} << QStringList{"down 17"};
    QTest::newRow("alt held") << Events{{kPress, KeyTransmitter::Alt}, {kChar, 233}} << QStringList{"down 18"};
}

// The warning names no character: it would be one of the slip's.
void TestKeyTransmitter::warnsAboutCharacterWithoutKey()
{
    QFETCH(Events, events);
    QFETCH(QStringList, injected);

    auto backend = std::make_unique<RecordingKeyboardBackend>();
    RecordingKeyboardBackend* recorder = backend.get();
    KeyTransmitter transmitter(std::move(backend));
    QTest::ignoreMessage(QtWarningMsg, "KeyTransmitter: no virtual key for a character; it is left out");
    for (const auto& event : events)
        transmitter.transmitKeyEvent(event.first, event.second);
    QCOMPARE(recorder->injected(), injected);
}

// A null backend is accepted and backend() stays null. The three calls, one each for a character,
// a key and a pause, have to return without using it.
void TestKeyTransmitter::dropsEventsWithoutKeyboard()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("keystrokes cannot be injected"));
    KeyTransmitter transmitter(std::unique_ptr<KeyboardBackend>{});
    QVERIFY(!transmitter.backend());
    transmitter.transmitKeyEvent(kChar, 'a');
    transmitter.transmitKeyEvent(kPress, KeyTransmitter::Shift);
    transmitter.transmitKeyEvent(kDelay, 10000);
}

// A keyboard without Alt+keypad entry finds its own keys for characters; one
// it cannot find is skipped instead of entered as keypad digits.
void TestKeyTransmitter::noCodeEntryWithoutKeypadSupport()
{
    // Differs from the recorder in this one answer; otherwise 252 would come out as Alt with the
    // digits 0252.
    class NoKeypadBackend : public RecordingKeyboardBackend
    {
    public:
        bool supportsKeypadCodeEntry() const override { return false; }
    };
    auto backend = std::make_unique<NoKeypadBackend>();
    RecordingKeyboardBackend* recorder = backend.get();
    KeyTransmitter transmitter(std::move(backend));
    QTest::ignoreMessage(QtWarningMsg, "KeyTransmitter: no virtual key for a character; it is left out");
    transmitter.transmitKeyEvent(kChar, 252);
    QVERIFY(recorder->injected().isEmpty());
}

QTEST_GUILESS_MAIN(TestKeyTransmitter)
#include "tst_keytransmitter.moc"
