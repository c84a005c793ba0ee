// Cost of the output side: how long the interpreter takes to turn one scan
// result into key events, and how long the X11 keyboard takes per typed
// character, for characters the layout has and for characters it lacks.
// The X11 part runs on a private Xvfb that the benchmark starts itself.

#include "output/KeyTransmitter.h"
#include "output/ParamEngine.h"
#include "platform/x11/X11KeyboardBackend.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kScriptRuns = 20000;
constexpr int kTypedChars = 5000;
constexpr const char* kOrange = "0100000123458>000000000000000012345678903+ 010123453>";

// A script of the usual size: code-line fields with tabs between them.
constexpr const char* kScript = "[Bench]\n"
                                "Line=WENN_ESR_16_9...\nLine=WENN_ESR_27_9...\n"
                                "Line=TEILNEHMERNRFORMAT\nLine=TAB\nLine=REFERENZNR\nLine=TAB\n"
                                "Line=PUNKTBETRAG\nLine=ENTER\nLine=...BEDINGUNG_AUFHEBEN\n";

void benchInterpreter()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ZkPenConfig.cci");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(kScript) < 0)
        return;
    file.close();
    ParamEngine engine;
    long events = 0;
    QObject::connect(&engine, &ParamEngine::emitKeyEvent, [&events](int, int) { ++events; });
    if (engine.loadSoftware("Bench", path.toUtf8()) != ParamEngine::LoadResult::Loaded) {
        std::printf("interpreter: script did not load\n");
        return;
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kScriptRuns; ++i)
        engine.executeCodeline(kOrange);
    const double us = clock.nsecsElapsed() / 1000.0;
    std::printf("interpreter: %.1f us per code-line run (%ld events per run)\n", us / kScriptRuns,
                events / kScriptRuns);
}

// Milliseconds per character typed through the transmitter.
double typingCost(KeyTransmitter& transmitter, const QByteArray& chars)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kTypedChars; ++i)
        transmitter.transmitKeyEvent(KeyTransmitter::KeyChar, uchar(chars.at(i % chars.size())));
    return clock.nsecsElapsed() / 1e6 / kTypedChars;
}

void benchX11()
{
    XvfbServer server;
    if (!server.start()) {
        std::printf("x11: Xvfb could not be started, skipped\n");
        return;
    }
    QProcess::execute("setxkbmap", {"-display", QString::fromLatin1(server.display()), "us"});
    auto backend = X11KeyboardBackend::open(server.display().constData());
    if (!backend) {
        std::printf("x11: no keyboard on %s\n", server.display().constData());
        return;
    }
    X11KeyboardBackend* x11 = backend.get();
    KeyTransmitter transmitter(std::move(backend));
    const double plain = typingCost(transmitter, "0123456789abcdefghijklmnopqrstuvwxyz >+");
    const double shifted = typingCost(transmitter, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    x11->endRun();
    // The first of these characters in a run binds a spare keycode.
    const double missing = typingCost(transmitter, "\xfc\xe9\xe0\xe7\xdc");
    x11->endRun();
    std::printf("x11 (us layout): %.4f ms per plain character, %.4f ms per shifted character, "
                "%.4f ms per character without a key\n",
                plain, shifted, missing);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchInterpreter();
    benchX11();
    return 0;
}
