// Every keyboard backend side by side in one run, end to end into a real Qt
// text field: characters per second, and the time from the end of a scan
// (the script run for a code line) to the first key in the field. XTest
// types on a private Xvfb, the Wayland virtual keyboard on a private
// headless sway, the desktop portal on a private headless mutter behind the
// real portal frontend; a backend whose server is missing is skipped.

#include "output/KeyTransmitter.h"
#include "output/ParamEngine.h"
#include "platform/FieldClipboard.h"
#include "platform/MutterServer.h"
#include "platform/SwayServer.h"
#include "platform/portal/DesktopLayout.h"
#include "platform/portal/PortalKeyboardBackend.h"
#include "platform/portal/PortalRemoteDesktop.h"
#include "platform/wayland/WaylandKeyboardBackend.h"
#include "platform/wayland/WaylandKeymap.h"
#include "platform/x11/X11KeyboardBackend.h"
#include "support/XvfbServer.h"

#include "../BenchClock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int kFirstKeyRuns = 15;
constexpr int kTypedChars = 2000;
constexpr int kWaitTimeoutMs = 180000;
constexpr int kPollUs = 500;
constexpr quint32 kRandomSeed = 16;
constexpr const char* kLayout = "ch";
constexpr const char* kCodeline = "0100000123458>000000000000000012345678903+ 010123453>";
// Letters the "ch" layout lacks, so that a spare keycode is bound for them.
constexpr const char* kMissingLetters = "ŁłŠšŽžČčŘřȘș€";

// The text field program and the file it mirrors its text into.
class Field
{
public:
    explicit Field(QString file) : m_file(std::move(file)) {}
    ~Field()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished();
    }
    QProcess& process() { return m_process; }
    const QString& file() const { return m_file; }

    bool waitFor(const QByteArray& word)
    {
        QByteArray said;
        const double start = bench::wallMs();
        while (!said.contains(word) && bench::wallMs() - start < kWaitTimeoutMs) {
            m_process.waitForReadyRead(100);
            said += m_process.readAllStandardOutput();
        }
        return said.contains(word);
    }
    bool clear()
    {
        m_process.write("clear\n");
        return waitFor("cleared");
    }
    QString text() const
    {
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Milliseconds from `start` until the field's text satisfies `done`, or
    // -1. `act` runs meanwhile; the field is watched from a thread of its own,
    // since a script's pauses block the thread that types.
    double measure(const std::function<void()>& act, const std::function<bool(const QString&)>& done) const
    {
        std::atomic<double> seen{-1};
        std::atomic<bool> stop{false};
        const double start = bench::wallMs();
        std::thread watcher([&] {
            while (!stop && bench::wallMs() - start < kWaitTimeoutMs) {
                if (done(text())) {
                    seen = bench::wallMs() - start;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(kPollUs));
            }
        });
        act();
        while (seen < 0 && bench::wallMs() - start < kWaitTimeoutMs) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(kPollUs));
        }
        stop = true;
        watcher.join();
        return seen;
    }

private:
    QString m_file;
    QProcess m_process;
};

QString shippedConfig()
{
    return QStringLiteral(ZETTIK_SOURCE_DIR) + "/data/ZkPenConfig.cci";
}

QVector<uint> randomText(const QVector<uint>& alphabet)
{
    QRandomGenerator random(kRandomSeed);
    QVector<uint> text;
    for (int i = 0; i < kTypedChars; ++i)
        text << alphabet.at(int(random.bounded(uint(alphabet.size()))));
    return text;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

// Characters per second typed into the field, from the first event to the last character shown.
double charsPerSecond(KeyTransmitter& transmitter, Field& field, const QVector<uint>& text,
                      const std::function<void()>& endRun)
{
    if (!field.clear())
        return -1;
    endRun();
    const QString expected = QString::fromUcs4(text.constData(), text.size());
    const double ms = field.measure(
        [&] {
            for (uint ch : text)
                transmitter.transmitKeyEvent(KeyTransmitter::KeyChar, int(ch));
        },
        [&expected](const QString& shown) { return shown == expected; });
    if (ms < 0) {
        const QString shown = field.text();
        int same = 0;
        while (same < shown.size() && same < expected.size() && shown.at(same) == expected.at(same))
            ++same;
        std::printf("  the field shows %d of %d characters, the first %d of them right\n", int(shown.size()),
                    int(expected.size()), same);
    }
    return ms > 0 ? text.size() * 1000.0 / ms : -1;
}

// The median time from the script run of a scanned code line to its first
// character in the field, each in a run of its own.
double firstKeyMs(KeyTransmitter& transmitter, Field& field, const std::function<void()>& endRun)
{
    ParamEngine engine;
    QObject::connect(&engine, &ParamEngine::emitKeyEvent, &transmitter, &KeyTransmitter::transmitKeyEvent,
                     Qt::QueuedConnection);
    if (engine.loadSoftware("Kontorix Finanz", shippedConfig().toUtf8()) != ParamEngine::LoadResult::Loaded)
        return -1;
    QVector<double> times;
    for (int run = 0; run < kFirstKeyRuns; ++run) {
        if (!field.clear())
            return -1;
        endRun();
        const double ms = field.measure([&engine] { engine.executeCodeline(kCodeline); },
                                        [](const QString& shown) { return !shown.isEmpty(); });
        if (ms < 0)
            return -1;
        times << ms;
        // The rest of the line, so that the next run starts on an idle keyboard.
        field.measure([] {}, [](const QString& shown) { return shown.contains('\n'); });
    }
    return median(times);
}

void report(const char* name, KeyTransmitter& transmitter, Field& field, const std::function<void()>& endRun)
{
    QVector<uint> plain;
    for (uint ch = 0x20; ch < 0x7f; ++ch)
        plain << ch;
    QVector<uint> mixed = plain + QString::fromUtf8(kMissingLetters).toUcs4();
    const double first = firstKeyMs(transmitter, field, endRun);
    const double plainRate = charsPerSecond(transmitter, field, randomText(plain), endRun);
    const double mixedRate = charsPerSecond(transmitter, field, randomText(mixed), endRun);
    std::printf("%-24s scan end to first key %.1f ms (median of %d); %.0f chars/s printable ASCII, "
                "%.0f chars/s with letters the layout lacks (%d characters each)\n",
                name, first, kFirstKeyRuns, plainRate, mixedRate, kTypedChars);
}

void benchXTest()
{
    XvfbServer server;
    if (!server.start()) {
        std::printf("XTest: Xvfb could not be started, skipped\n");
        return;
    }
    const QString display = QString::fromLatin1(server.display());
    QProcess::execute("setxkbmap", {"-display", display, kLayout});
    QTemporaryDir dir;
    Field field(dir.filePath("field.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    field.process().setProcessEnvironment(env);
    field.process().start(QStringLiteral(ZETTIK_TEXT_FIELD), {field.file()});
    auto backend = X11KeyboardBackend::open(server.display().constData());
    if (!field.waitFor("focused") || !backend) {
        std::printf("XTest: the text field or the keyboard did not come up, skipped\n");
        return;
    }
    X11KeyboardBackend* x11 = backend.get();
    KeyTransmitter transmitter(std::move(backend));
    report("XTest (Xvfb)", transmitter, field, [x11] { x11->endRun(); });
}

void benchVirtualKeyboard()
{
    if (!SwayServer::available()) {
        std::printf("Wayland virtual keyboard: sway is not installed, skipped\n");
        return;
    }
    SwayServer sway;
    if (!sway.start()) {
        std::printf("Wayland virtual keyboard: sway did not start, skipped\n");
        return;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(sway.runtimeDir()));
    qputenv("XKB_DEFAULT_LAYOUT", kLayout);
    auto backend = WaylandKeyboardBackend::open(sway.socket());
    // The compositor has no keyboard of its own: the field gets the focus
    // once the virtual keyboard is there.
    Field field(sway.homeDir() + "/field.txt");
    sway.startProgram(field.process(), QStringLiteral(ZETTIK_TEXT_FIELD), {field.file()});
    if (!backend || !field.waitFor("focused")) {
        std::printf("Wayland virtual keyboard: the keyboard or the text field did not come up, skipped\n");
        return;
    }
    WaylandKeyboardBackend* wayland = backend.get();
    KeyTransmitter transmitter(std::move(backend));
    report("Wayland virtual keyboard", transmitter, field, [wayland] { wayland->endRun(); });
}

// The session is opened before the figures: the desktop's question is once
// per run, not per scan.
void benchPortal()
{
    if (!MutterServer::available()) {
        std::printf("desktop portal: mutter or the portal is not installed, skipped\n");
        return;
    }
    MutterServer mutter;
    QString error;
    if (!mutter.start(QStringLiteral(ZETTIK_PORTAL_TEST_DESKTOP), kLayout, &error)) {
        std::printf("desktop portal: %s, skipped\n", qPrintable(error));
        return;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(mutter.runtimeDir()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", mutter.sessionBus());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", mutter.systemBus());
    Field field(mutter.homeDir() + "/field.txt");
    mutter.startProgram(field.process(), QStringLiteral(ZETTIK_TEXT_FIELD), {field.file()});
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const int version = PortalRemoteDesktop::offeredVersion(bus);
    std::unique_ptr<WaylandKeymap> keymap = desktopKeymap();
    if (!field.waitFor("focused") || version <= 0 || !keymap) {
        std::printf("desktop portal: the portal or the text field did not come up, skipped\n");
        return;
    }
    KeyTransmitter transmitter(
        std::make_unique<PortalKeyboardBackend>(std::make_unique<PortalRemoteDesktop>(bus, version, QString()),
                                                std::move(keymap), std::make_unique<FieldClipboard>(field.process())));
    const double opened = field.measure([&transmitter] { transmitter.transmitKeyEvent(KeyTransmitter::KeyChar, 'x'); },
                                        [](const QString& shown) { return shown == "x"; });
    std::printf("desktop portal: session opened and first key shown after %.1f ms\n", opened);
    report("desktop portal (mutter)", transmitter, field, [] {});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("layout \"%s\"\n", kLayout);
    benchXTest();
    benchVirtualKeyboard();
    benchPortal();
    return 0;
}
