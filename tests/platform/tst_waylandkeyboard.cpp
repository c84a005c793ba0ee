// Types script output into a Qt text field on a real Wayland compositor
// (headless sway), through the backend the chooser picks for that session,
// on two keyboard layouts. The test starts its own compositor and field.
#include "output/KeyTransmitter.h"
#include "platform/ShippedScript.h"
#include "platform/SwayServer.h"
#include "platform/UserKeyboard.h"
#include "platform/linux/KeyboardBackendChooser.h"
#include "platform/wayland/WaylandKeyboardBackend.h"
#include "platform/wayland/WaylandKeymap.h"
#include "platform/wayland/WaylandSeatKeymap.h"

#include <QRandomGenerator>
#include <QtTest>

#include <map>

namespace {

constexpr int kTypingTimeoutMs = 30000;
constexpr int kFieldStartTimeoutMs = 20000;
constexpr int kRandomTextLength = 1000;
// Longer than a minute: keyboards or programs that go to sleep when idle show it.
constexpr int kIdleMs = 61000;
constexpr quint32 kRandomSeed = 26;
// Characters a payment slip can hold beyond ASCII: the Latin letters of the
// neighbouring countries and some beyond, the euro sign.
constexpr const char* kSlipLetters = "äöüÄÖÜéèàçñßøåŁłŠšŽžČčŘřȘșĞğ€";

} // namespace

class TestWaylandKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void typesShippedScripts_data();
    void typesShippedScripts();
    void typesRandomText_data();
    void typesRandomText();
    void capsLockOfTheUsersKeyboardDoesNotInvertCase();
    void typesAfterAnIdleMinute();
    void readsTheLayoutOfTheSeat();

private:
    KeyTransmitter& transmitterFor(const QByteArray& layout);
    QString fieldText() const;

    SwayServer m_sway;
    QProcess m_field;
    QString m_fieldFile;
    // One keyboard per layout for the whole test, as the application keeps one.
    std::map<QByteArray, std::unique_ptr<KeyTransmitter>> m_transmitters;
    WaylandKeyboardBackend* m_lastBackend = nullptr;
};

void TestWaylandKeyboard::initTestCase()
{
    if (!SwayServer::available())
        QSKIP("sway is not installed");
    QVERIFY2(m_sway.start(), "headless sway did not start");
    // The session of a program on that desktop; the chooser reads it.
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_sway.runtimeDir()));
    qputenv("WAYLAND_DISPLAY", m_sway.socket());
    qunsetenv("DISPLAY");
    // The compositor has no keyboard of its own, so a window gets the
    // keyboard focus only once the application's keyboard is there.
    QVERIFY(transmitterFor("ch").backend());

    m_fieldFile = m_sway.homeDir() + "/field.txt";
    m_field.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sway.startProgram(m_field, QCoreApplication::applicationDirPath() + "/zettik_wayland_textfield", {m_fieldFile});
    QVERIFY(m_field.waitForStarted());
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += m_field.readAllStandardOutput()).contains("focused"),
                              qPrintable("the text field said: " + said), kFieldStartTimeoutMs);
}

void TestWaylandKeyboard::cleanupTestCase()
{
    m_transmitters.clear();
    if (m_field.state() != QProcess::NotRunning) {
        m_field.closeWriteChannel();
        if (!m_field.waitForFinished(5000))
            m_field.kill();
    }
    m_sway.stop();
}

// Every case starts a run of its own, so its first key is a run's first key.
void TestWaylandKeyboard::init()
{
    if (m_lastBackend)
        m_lastBackend->endRun();
    m_field.write("clear\n");
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += m_field.readAllStandardOutput()).contains("cleared"),
                              qPrintable("the text field said: " + said), kTypingTimeoutMs);
    QCOMPARE(fieldText(), QString());
}

KeyTransmitter& TestWaylandKeyboard::transmitterFor(const QByteArray& layout)
{
    std::unique_ptr<KeyTransmitter>& transmitter = m_transmitters[layout];
    if (!transmitter) {
        // The headless compositor has no keyboard of its own to take a layout from.
        qputenv("XKB_DEFAULT_LAYOUT", layout);
        transmitter = std::make_unique<KeyTransmitter>();
        qunsetenv("XKB_DEFAULT_LAYOUT");
    }
    m_lastBackend = dynamic_cast<WaylandKeyboardBackend*>(transmitter->backend());
    return *transmitter;
}

QString TestWaylandKeyboard::fieldText() const
{
    QFile file(m_fieldFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<no field file>");
}

void TestWaylandKeyboard::typesShippedScripts_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("scanned");

    for (const QByteArray layout : {"ch", "us"}) {
        QTest::addRow("%s, code line", layout.constData()) << layout << "codeline" << ShippedScans::kCodeline;
        QTest::addRow("%s, IBAN", layout.constData()) << layout << "iban" << ShippedScans::kIban;
        QTest::addRow("%s, QR bill", layout.constData())
            << layout << "qr" << ShippedScans::qrBill(QString::fromUtf8("Łukasz Škoda € ü"));
    }
}

// The field must show exactly what the script's events spell: its characters,
// a tab for TAB and a line break for ENTER.
void TestWaylandKeyboard::typesShippedScripts()
{
    QFETCH(QByteArray, layout);
    QFETCH(QString, kind);
    QFETCH(QString, scanned);

    KeyTransmitter& transmitter = transmitterFor(layout);
    QVERIFY2(m_lastBackend, "the chooser did not take the virtual keyboard on sway");
    QCOMPARE(systemKeyboardBackendChoice().type, KeyboardBackendType::VirtualKeyboard);

    ShippedScript script(transmitter);
    QVERIFY(script.run(kind, scanned));
    QVERIFY(script.expected().size() > 10);
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(), script.expected(), kTypingTimeoutMs);
}

void TestWaylandKeyboard::typesRandomText_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<QVector<uint>>("extra");

    const QVector<uint> slipLetters = QString::fromUtf8(kSlipLetters).toUcs4();
    // More characters than a layout has spare keycodes: bindings get reused.
    QVector<uint> manyLetters;
    for (uint ch = 0x391; ch <= 0x3c9; ++ch) {
        if (QChar::isLetter(ch))
            manyLetters << ch;
    }
    for (uint ch = 0x410; ch <= 0x44f; ++ch)
        manyLetters << ch;
    QTest::newRow("ch, slip letters") << QByteArray("ch") << slipLetters;
    QTest::newRow("us, slip letters") << QByteArray("us") << slipLetters;
    QTest::newRow("us, Greek and Cyrillic") << QByteArray("us") << manyLetters;
}

// Every printable ASCII character and other letters in random order; on "us"
// each of those letters needs a spare keycode.
void TestWaylandKeyboard::typesRandomText()
{
    QFETCH(QByteArray, layout);
    QFETCH(QVector<uint>, extra);

    QVector<uint> alphabet;
    for (uint ch = 0x20; ch < 0x7f; ++ch)
        alphabet << ch;
    alphabet += extra;
    QRandomGenerator random(kRandomSeed);
    QVector<uint> text;
    for (int i = 0; i < kRandomTextLength; ++i)
        text << alphabet.at(int(random.bounded(uint(alphabet.size()))));

    KeyTransmitter& transmitter = transmitterFor(layout);
    QVERIFY(m_lastBackend);
    for (uint ch : text)
        transmitter.transmitKeyEvent(KeyTransmitter::KeyChar, int(ch));
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QString::fromUcs4(text.constData(), text.size()), kTypingTimeoutMs);
}

// The user's own keyboard, with another layout, locks Caps Lock and types last;
// the application's keyboard must still type exactly, in its own state.
void TestWaylandKeyboard::capsLockOfTheUsersKeyboardDoesNotInvertCase()
{
    UserKeyboard user;
    QVERIFY(user.open(QFile::encodeName(m_sway.runtimeDir()) + "/" + m_sway.socket(), "de"));
    QVERIFY(user.tap(UserKeyboard::kCapsLockEvdev));
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QString(), kTypingTimeoutMs);

    KeyTransmitter& transmitter = transmitterFor("ch");
    QVERIFY(m_lastBackend);
    const QString text = QString::fromUtf8("Abc Zürich yz");
    for (uint ch : text.toUcs4())
        transmitter.transmitKeyEvent(KeyTransmitter::KeyChar, int(ch));
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(), text, kTypingTimeoutMs);
}

void TestWaylandKeyboard::typesAfterAnIdleMinute()
{
    KeyTransmitter& transmitter = transmitterFor("ch");
    QVERIFY(m_lastBackend);
    transmitter.transmitKeyEvent(KeyTransmitter::KeyChar, 'a');
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QString("a"), kTypingTimeoutMs);
    QTest::qWait(kIdleMs);
    for (uint ch : QString::fromUtf8("Zürich").toUcs4())
        transmitter.transmitKeyEvent(KeyTransmitter::KeyChar, int(ch));
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QString::fromUtf8("aZürich"), kTypingTimeoutMs);
}

// What a backend that sends bare key codes learns of the user's layout: the
// seat's keymap, not the environment's, and again after a switch.
void TestWaylandKeyboard::readsTheLayoutOfTheSeat()
{
    constexpr int kShiftEvdev = 42;
    // The XKB keycodes of the keys labelled Y and Z on a US keyboard.
    constexpr int kYKey = 29;
    constexpr int kZKey = 52;
    const QByteArray socket = QFile::encodeName(m_sway.runtimeDir()) + "/" + m_sway.socket();
    qputenv("XKB_DEFAULT_LAYOUT", "us");
    UserKeyboard swiss;
    QVERIFY(swiss.open(socket, "ch"));
    QVERIFY(swiss.tap(kShiftEvdev));
    std::unique_ptr<WaylandSeatKeymap> seat = WaylandSeatKeymap::open(m_sway.socket());
    QVERIFY(seat);
    std::unique_ptr<WaylandKeymap> keymap = seat->changedKeymap();
    QVERIFY(keymap);
    QCOMPARE(keymap->keyForChar(U'z', 0).keycode, kYKey);
    QVERIFY(keymap->keyForChar(U'\u00fc', 0).found());
    QVERIFY(!seat->changedKeymap());

    UserKeyboard american;
    QVERIFY(american.open(socket, "us"));
    QVERIFY(american.tap(kShiftEvdev));
    keymap = seat->changedKeymap();
    qunsetenv("XKB_DEFAULT_LAYOUT");
    QVERIFY(keymap);
    QCOMPARE(keymap->keyForChar(U'z', 0).keycode, kZKey);
    QVERIFY(!keymap->keyForChar(U'\u00fc', 0).found());
}

QTEST_GUILESS_MAIN(TestWaylandKeyboard)

#include "tst_waylandkeyboard.moc"
