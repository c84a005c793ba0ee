// Types through the desktop portal into a Qt text field on a real GNOME
// compositor (headless mutter) with the Swiss layout, which mutter takes from
// the system's locale service. The real portal frontend carries the keys; a
// test implementation behind it allows the session and hands the keys to
// mutter. The test starts all of it itself.
#include "output/KeyTransmitter.h"
#include "platform/FieldClipboard.h"
#include "platform/MutterServer.h"
#include "platform/ShippedScript.h"
#include "platform/linux/KeyboardBackendChooser.h"
#include "platform/portal/DesktopLayout.h"
#include "platform/portal/PortalKeyboardBackend.h"
#include "platform/portal/PortalRemoteDesktop.h"
#include "platform/wayland/WaylandKeymap.h"
#include "platform/wayland/WaylandSeatKeymap.h"

#include <QDBusConnection>

#include <QRandomGenerator>
#include <QtTest>

namespace {

constexpr int kTypingTimeoutMs = 30000;
constexpr int kFieldStartTimeoutMs = 20000;
constexpr int kRandomTextLength = 300;
constexpr quint32 kRandomSeed = 26;
// What the Swiss layout types beyond ASCII, the fourth level included.
constexpr const char* kSwissLetters = "äöüèéàç€§°¦¬|¢@#´~`^¨ŁẞœÆ";

} // namespace

class TestPortalKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void firstKeysOfASessionArrive();
    void typesShippedScripts_data();
    void typesShippedScripts();
    void typesCharactersOfTheLayout_data();
    void typesCharactersOfTheLayout();

private:
    void type(KeyTransmitter& transmitter, const QString& text);
    QString fieldText() const;

    MutterServer m_mutter;
    QProcess m_field;
    QString m_fieldFile;
    std::unique_ptr<KeyTransmitter> m_transmitter;
};

void TestPortalKeyboard::initTestCase()
{
    if (!MutterServer::available())
        QSKIP("mutter, dbus-daemon or the desktop portal is not installed");
    QString error;
    QVERIFY2(m_mutter.start(QCoreApplication::applicationDirPath() + "/zettik_portal_test_desktop", "ch", &error),
             qPrintable(error));
    // The session of a program on that desktop; the chooser and the portal read it.
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_mutter.runtimeDir()));
    qputenv("WAYLAND_DISPLAY", m_mutter.socket());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_mutter.sessionBus());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_mutter.systemBus());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_mutter.homeDir()));
    qunsetenv("DISPLAY");

    m_fieldFile = m_mutter.homeDir() + "/field.txt";
    m_field.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_mutter.startProgram(m_field, QCoreApplication::applicationDirPath() + "/zettik_wayland_textfield", {m_fieldFile});
    QVERIFY(m_field.waitForStarted());
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += m_field.readAllStandardOutput()).contains("focused"),
                              qPrintable("the text field said: " + said), kFieldStartTimeoutMs);
}

void TestPortalKeyboard::cleanupTestCase()
{
    m_transmitter.reset();
    if (m_field.state() != QProcess::NotRunning) {
        m_field.closeWriteChannel();
        if (!m_field.waitForFinished(5000))
            m_field.kill();
    }
    m_mutter.stop();
}

void TestPortalKeyboard::init()
{
    m_field.write("clear\n");
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += m_field.readAllStandardOutput()).contains("cleared"),
                              qPrintable("the text field said: " + said), kTypingTimeoutMs);
    QCOMPARE(fieldText(), QString());
}

void TestPortalKeyboard::type(KeyTransmitter& transmitter, const QString& text)
{
    for (uint ch : text.toUcs4())
        transmitter.transmitKeyEvent(KeyTransmitter::KeyChar, int(ch));
}

QString TestPortalKeyboard::fieldText() const
{
    QFile file(m_fieldFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<no field file>");
}

// The chooser takes the portal on mutter, and the keys of a new session,
// typed before the desktop has answered, all arrive.
void TestPortalKeyboard::firstKeysOfASessionArrive()
{
    {
        KeyTransmitter chosen;
        QCOMPARE(systemKeyboardBackendChoice().type, KeyboardBackendType::Portal);
        QVERIFY(dynamic_cast<PortalKeyboardBackend*>(chosen.backend()));
    }
    // The same backend, but pasting from the field's clipboard, and with the
    // seat's layout once the compositor tells one (headless mutter, without
    // a keyboard of its own, tells none: the system's layout serves).
    const QDBusConnection bus = QDBusConnection::sessionBus();
    auto session = std::make_unique<PortalRemoteDesktop>(bus, PortalRemoteDesktop::offeredVersion(bus), QString());
    std::unique_ptr<WaylandKeymap> keymap = desktopKeymap();
    QVERIFY(keymap);
    auto owned = std::make_unique<PortalKeyboardBackend>(std::move(session), std::move(keymap),
                                                         std::make_unique<FieldClipboard>(m_field),
                                                         WaylandSeatKeymap::open(m_mutter.socket()));
    PortalKeyboardBackend* backend = owned.get();
    m_transmitter = std::make_unique<KeyTransmitter>(std::move(owned));
    QCOMPARE(backend->status(), PortalKeyboardBackend::Status::NotAsked);
    type(*m_transmitter, "xy");
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QString("xy"), kTypingTimeoutMs);
    QCOMPARE(backend->status(), PortalKeyboardBackend::Status::Typing);
}

void TestPortalKeyboard::typesShippedScripts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("scanned");
    QTest::newRow("code line") << "codeline" << ShippedScans::kCodeline;
    QTest::newRow("QR bill") << "qr" << ShippedScans::qrBill(QString::fromUtf8("Łukasz Škoda € ü"));
}

void TestPortalKeyboard::typesShippedScripts()
{
    QFETCH(QString, kind);
    QFETCH(QString, scanned);
    QVERIFY(m_transmitter);
    ShippedScript script(*m_transmitter);
    QVERIFY(script.run(kind, scanned));
    QVERIFY(script.expected().size() > 10);
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(), script.expected(), kTypingTimeoutMs);
}

void TestPortalKeyboard::typesCharactersOfTheLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("fourth level") << QString::fromUtf8("Ł ẞ ¦ € Łukasz Škoda");
    QVector<uint> alphabet;
    for (uint ch = 0x20; ch < 0x7f; ++ch)
        alphabet << ch;
    alphabet += QString::fromUtf8(kSwissLetters).toUcs4();
    QRandomGenerator random(kRandomSeed);
    QVector<uint> text;
    for (int i = 0; i < kRandomTextLength; ++i)
        text << alphabet.at(int(random.bounded(uint(alphabet.size()))));
    QTest::newRow("random") << QString::fromUcs4(text.constData(), text.size());
}

void TestPortalKeyboard::typesCharactersOfTheLayout()
{
    QFETCH(QString, text);
    QVERIFY(m_transmitter);
    type(*m_transmitter, text);
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(), text, kTypingTimeoutMs);
}

QTEST_GUILESS_MAIN(TestPortalKeyboard)

#include "tst_portalkeyboard.moc"
