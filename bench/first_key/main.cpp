// Release -> first key, end to end: each code line, QR bill and IBAN
// recording of a corpus is replayed as a scan into the application core,
// which recognises it, runs the output script and types through its X11
// keyboard backend, on a private Xvfb, into the focused window of an X client
// of its own that notes when each key press reaches it. The time runs from
// the processor's end of scan (the button's release, once the frames before
// it are handled) to that first key press. Beside it, for every scan read
// right, its floor: the one engine call the result needs on the same canvas.

#include "../pipeline/Corpus.h"
#include "../pipeline/Floor.h"
#include "app/AppCore.h"
#include "app/ScanRunner.h"
#include "imaging/ImageProcessor.h"
#include "imaging/Preprocessor.h"
#include "imaging/Recognizer.h"
#include "imaging/Stitcher.h"
#include "support/XvfbServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <thread>

namespace {

constexpr int kKeyTimeoutMs = 3000;
constexpr int kPollMs = 20;
constexpr int kWindowPx = 200;
// Nothing after a scan's key may spill into the next scan's time.
constexpr int kSettleMs = 50;
const char* const kSoftware = "Bench";
// The script types one key for every kind of result, as its first action;
// a QR bill runs only the script's part for it.
const char kScript[] = "[KREDITOR]\nKred1=Bench\n[Bench]\nLine1=STRING:x\nLine2=WENN_QR_CODE...\n"
                       "Line3=STRING:x\nLine4=...BEDINGUNG_AUFHEBEN\n";
// A port nothing listens on: the core looks for its scanner there and never
// finds one, so that only the replayed scans reach it.
constexpr int kNoScannerPort = 9;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An X client with a focused window that notes the arrival of the first key
// press after each arm().
class KeyRecorder
{
public:
    bool open(const QByteArray& display)
    {
        m_display = XOpenDisplay(display.constData());
        if (!m_display)
            return false;
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, kWindowPx, kWindowPx, 0, 0,
                                       WhitePixel(m_display, screen));
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XEvent event;
        do
            XNextEvent(m_display, &event);
        while (event.type != MapNotify);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~KeyRecorder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    void arm() { m_keyNs = -1; }
    // The arrival of the first key press since arm(); -1 before one came.
    qint64 keyNs() const { return m_keyNs.load(); }

private:
    void run()
    {
        pollfd readable{ConnectionNumber(m_display), POLLIN, 0};
        while (!m_stop) {
            if (!XPending(m_display) && poll(&readable, 1, kPollMs) <= 0)
                continue;
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                qint64 none = -1;
                if (event.type == KeyPress)
                    m_keyNs.compare_exchange_strong(none, nowNs());
            }
        }
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_keyNs{-1};
};

// An installation folder of its own: the script above and the OCR data of
// the build.
bool makeInstall(const QTemporaryDir& dir)
{
    QDir(dir.path()).mkpath("Config");
    QFile cci(dir.filePath("Config/ZkPenConfig.cci"));
    return cci.open(QIODevice::WriteOnly) && cci.write(kScript) > 0 &&
           QFile::link(QStringLiteral(ZETTIK_BIN_DIR "/tessdata"), dir.filePath("tessdata"));
}

struct KindFigures
{
    std::vector<double> firstKeyMs;
    std::vector<double> floorMs;
    int missed = 0; // read right by the pipeline, but no key or another result from the core
};

} // namespace

int main(int argc, char** argv)
{
    XvfbServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    QTemporaryDir home;
    QTemporaryDir runtime; // private, as the session's runtime folder is
    QTemporaryDir install;
    if (!makeInstall(install)) {
        std::fprintf(stderr, "cannot prepare the installation folder\n");
        return 1;
    }
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    qputenv("DISPLAY", server.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");
    QGuiApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Morvane"));
    app.setApplicationName(QStringLiteral("Zettik"));
    qInstallMessageHandler(criticalOnlyLog);
    {
        QSettings settings;
        settings.setValue("Application/WizzardAlreadyRun", true);
        settings.setValue("Softwares/Selected", kSoftware);
        settings.setValue("Device/Transport", 3);
        settings.setValue("Device/HostName", "127.0.0.1");
        settings.setValue("Device/TcpPort", kNoScannerPort);
    }

    const QList<CorpusEntry> corpus = loadCorpus(corpusDir(app.arguments()));
    KeyRecorder recorder;
    if (corpus.isEmpty() || !recorder.open(server.display())) {
        std::fprintf(stderr, "no recordings with truth files, or no X client\n");
        return 1;
    }

    ScanRunner runner;
    Preprocessor preprocessor;
    Stitcher stitcher;
    stitcher.setOverlap(ImageProcessor::kCoreOverlapHPx, ImageProcessor::kCoreOverlapVPx);
    Recognizer floorEngine;
    AppCore core(nullptr, install.path());
    std::atomic<qint64> releaseNs{-1};
    QObject::connect(
        core.processor(), &ImageProcessor::sigScan, &core,
        [&releaseNs](bool start) {
            if (!start)
                releaseNs = nowNs();
        },
        Qt::DirectConnection);
    // A first scan brings the engines up at once, before the core's own start.
    core.playRecording(corpus.first().path);
    QElapsedTimer warmUp;
    warmUp.start();
    while (warmUp.elapsed() < kKeyTimeoutMs)
        app.processEvents(QEventLoop::AllEvents, kPollMs);

    QMap<QString, KindFigures> figures;
    for (const CorpusEntry& entry : corpus) {
        const QString kind = entry.kind();
        if (kind != "codeline" && kind != "qr" && kind != "iban")
            continue;
        const ScanOutcome outcome = runner.run(entry.path);
        if (outcome.code <= 0 || !readsAsTruth(entry, outcome.chosenText()))
            continue;
        KindFigures& f = figures[kind];
        releaseNs = -1;
        recorder.arm();
        core.playRecording(entry.path);
        QElapsedTimer waited;
        waited.start();
        while (recorder.keyNs() < 0 && waited.elapsed() < kKeyTimeoutMs)
            app.processEvents(QEventLoop::AllEvents, 1);
        const qint64 key = recorder.keyNs();
        const qint64 release = releaseNs.load();
        if (key < 0 || release < 0 || key < release || core.scanResultText() != outcome.chosenText()) {
            ++f.missed;
        } else {
            f.firstKeyMs.push_back((key - release) / 1e6);
            const double floor =
                floorMs(floorEngine, kind, *outcome.chosenItem(),
                        kind == "qr" ? stitchedCanvas(preprocessor, stitcher, entry.path) : ByteImage());
            if (floor >= 0)
                f.floorMs.push_back(floor);
        }
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < kSettleMs)
            app.processEvents(QEventLoop::AllEvents, kSettleMs);
    }

    std::printf("release -> first key on Xvfb (wall time), floor: fastest of %d runs, over the scans read right\n",
                kFloorRuns);
    std::printf("%-9s %6s %7s %16s %16s %12s %7s\n", "kind", "scans", "missed", "first key p50", "first key p95",
                "floor p50", "ratio");
    for (auto it = figures.cbegin(); it != figures.cend(); ++it) {
        const KindFigures& f = it.value();
        const double key = percentile(f.firstKeyMs, 0.5);
        const double floor = percentile(f.floorMs, 0.5);
        std::printf("%-9s %6zu %7d %13.1f ms %13.1f ms %9.1f ms %7.2f\n", qPrintable(it.key()), f.firstKeyMs.size(),
                    f.missed, key, percentile(f.firstKeyMs, 0.95), floor, floor > 0 ? key / floor : 0.0);
    }
    return 0;
}
