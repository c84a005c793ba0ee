// Types script output into a text field of a real X server, on two keyboard
// layouts. The test starts its own Xvfb on a free display.
#include "output/KeyTransmitter.h"
#include "output/ParamEngine.h"
#include "platform/x11/X11KeyboardBackend.h"
#include "support/XvfbTestMain.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

constexpr int kTypingTimeoutMs = 20000;
// The slip line as a script types it: digits, '>', '+', blanks.
constexpr const char* kOrange = "0100000123458>000000000000000012345678903+ 010123453>";

XvfbServer g_server;
QByteArray g_display;

bool setLayout(const QString& layout)
{
    return QProcess::execute("setxkbmap", {"-display", QString::fromLatin1(g_display), layout}) == 0;
}

} // namespace

class TestX11Keyboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void typesScriptOutput_data();
    void typesScriptOutput();
    void newXlibClientGetsFirstRun_data();
    void newXlibClientGetsFirstRun();
    void capsLockDoesNotInvertCase();
    void layoutsWithoutDisplay();

private:
    bool lockOn() const;
    void focusEdit();
    void type(const QByteArrayList& lines, const QByteArray& codeline);

    Display* m_display = nullptr;
    QPlainTextEdit* m_edit = nullptr;
    QTemporaryDir m_dir;
    std::unique_ptr<ParamEngine> m_engine;
    std::unique_ptr<KeyTransmitter> m_transmitter;
    std::unique_ptr<QProcess> m_client;
};

void TestX11Keyboard::initTestCase()
{
    m_display = XOpenDisplay(g_display.constData());
    QVERIFY(m_display);
    m_edit = new QPlainTextEdit;
    m_edit->setTabChangesFocus(false);
    m_edit->resize(600, 200);
    m_edit->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_edit));
    focusEdit();
}

void TestX11Keyboard::focusEdit()
{
    // Without a window manager nobody hands out the focus.
    XSetInputFocus(m_display, Window(m_edit->winId()), RevertToParent, CurrentTime);
    XSync(m_display, False);
    QTRY_VERIFY(m_edit->hasFocus() && QGuiApplication::focusWindow() == m_edit->windowHandle());
}

void TestX11Keyboard::cleanupTestCase()
{
    delete m_edit;
    if (m_display)
        XCloseDisplay(m_display);
}

void TestX11Keyboard::init()
{
    m_edit->clear();
    focusEdit();
}

void TestX11Keyboard::cleanup()
{
    m_transmitter.reset();
    m_engine.reset();
    if (m_client) {
        m_client->kill();
        m_client->waitForFinished();
        m_client.reset();
    }
}

bool TestX11Keyboard::lockOn() const
{
    XkbStateRec state{};
    XkbGetState(m_display, XkbUseCoreKbd, &state);
    return state.locked_mods & LockMask;
}

// Runs a script for a code line through the interpreter and a transmitter on
// the X server, as the application does.
void TestX11Keyboard::type(const QByteArrayList& lines, const QByteArray& codeline)
{
    QFile file(m_dir.filePath("ZkPenConfig.cci"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Testsoft]\n");
    for (const QByteArray& line : lines)
        file.write("Line=" + line + "\n");
    file.close();

    m_engine = std::make_unique<ParamEngine>();
    m_transmitter = std::make_unique<KeyTransmitter>();
    QVERIFY(dynamic_cast<X11KeyboardBackend*>(m_transmitter->backend()));
    connect(m_engine.get(), &ParamEngine::emitKeyEvent, m_transmitter.get(), &KeyTransmitter::transmitKeyEvent,
            Qt::QueuedConnection);
    QCOMPARE(m_engine->loadSoftware("Testsoft", file.fileName().toUtf8()), ParamEngine::LoadResult::Loaded);
    QCOMPARE(m_engine->executeCodeline(codeline), ParamEngine::CodelineResult::Typed);
}

void TestX11Keyboard::typesScriptOutput_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("expected");

    // ü, é and à have keys of their own on "ch" and none on "us"; Ü and ç are
    // shifted or missing; '@' needs the third level on "ch".
    const QByteArrayList script = {
        "KOMPLETTEKODIERZEILE",          "TAB", "PUNKTBETRAG", "TAB", "STRING:\"Zürich éàç Ü @ ÿ+\"", "RETURN",
        "TEILNEHMERNRFORMATMITTABULATOR"};
    const QString expected = QString(kOrange) + "\t123.45\tZürich éàç Ü @ ÿ+\n01\t012345\t3";
    QByteArrayList latin1;
    for (const QByteArray& line : script)
        latin1 << QString::fromUtf8(line).toLatin1();
    QTest::newRow("ch") << "ch" << latin1 << expected;
    QTest::newRow("us") << "us" << latin1 << expected;
    // Names beyond Latin-1: on "pl" Ł and € have keys (under their legacy
    // keysyms), on "us" every one of them is bound to a spare keycode.
    const QByteArrayList names = {"EVAL:'\\u0141ukasz \\u0160koda \\u20ac \\u0218'"};
    const QString typedNames = QString::fromUtf8("Łukasz Škoda € Ș");
    QTest::newRow("us, beyond Latin-1") << "us" << names << typedNames;
    QTest::newRow("pl, beyond Latin-1") << "pl" << names << typedNames;
    QTest::newRow("de, paced") << "de" << QByteArrayList{"AUSGABE100ZEICHENPROSEC", "STRING:yz<>|", "DELAY:30"}
                               << "yz<>|";
}

void TestX11Keyboard::typesScriptOutput()
{
    QFETCH(QString, layout);
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, expected);

    QVERIFY(setLayout(layout));
    type(lines, kOrange);
    QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText(), expected, kTypingTimeoutMs);
}

void TestX11Keyboard::newXlibClientGetsFirstRun_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("expected");
    // Each character beyond the layout takes a spare keycode of its own.
    QTest::newRow("names beyond Latin-1") << "us" << QByteArrayList{"EVAL:'\\u0141ukasz \\u0160koda \\u20ac \\u0218'"}
                                          << QString::fromUtf8("Łukasz Škoda € Ș");
    QTest::newRow("Latin-1 beyond the layout")
        << "us" << QByteArrayList{QString::fromUtf8("STRING:\"Zürich ÿ\"").toLatin1()} << QString::fromUtf8("Zürich ÿ");
}

// A program that reads the keyboard mapping through Xlib alone, started just
// before the run, once lost characters bound to spare keycodes: the key
// press reached it before the new mapping did.
void TestX11Keyboard::newXlibClientGetsFirstRun()
{
    QFETCH(QString, layout);
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, expected);
    QVERIFY(setLayout(layout));
    // The loss depended on timing: a few fresh programs, one run each.
    for (int run = 0; run < 3; ++run) {
        m_client = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(g_display));
        env.insert("LC_ALL", "C.UTF-8");
        m_client->setProcessEnvironment(env);
        m_client->start(QStringLiteral(X_KEY_PRINTER), QStringList());
        QVERIFY(m_client->waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += m_client->readAllStandardOutput()).startsWith("ready\n"), kTypingTimeoutMs);
        type(lines, kOrange);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8((output += m_client->readAllStandardOutput()).mid(6)), expected,
                                  kTypingTimeoutMs);
        cleanup();
    }
}

void TestX11Keyboard::capsLockDoesNotInvertCase()
{
    QVERIFY(setLayout("ch"));
    XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask, LockMask);
    XSync(m_display, False);
    QVERIFY(lockOn());

    auto backend = X11KeyboardBackend::open(g_display.constData());
    QVERIFY(backend);
    X11KeyboardBackend* x11 = backend.get();
    KeyTransmitter transmitter(std::move(backend));
    for (char c : QByteArray("Abc\xfc"))
        transmitter.transmitKeyEvent(KeyTransmitter::KeyChar, uchar(c));
    QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText(), QString("Abcü"), kTypingTimeoutMs);
    // Caps Lock comes back once the run is over.
    QTRY_VERIFY_WITH_TIMEOUT(lockOn(), kTypingTimeoutMs);
    x11->endRun();
    XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask, 0);
    XSync(m_display, False);
}

void TestX11Keyboard::layoutsWithoutDisplay()
{
    QVERIFY(!X11KeyboardBackend::open(":4711"));
}

int main(int argc, char** argv)
{
    return runTestOnXvfb<TestX11Keyboard>(argc, argv, g_server, g_display);
}

#include "tst_x11keyboard.moc"
