#include "FuzzCheck.h"

#include <QGuiApplication>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

// The parsers log every refusal; printing millions of them would be all the
// run does. ZETTIK_FUZZ_VERBOSE=1 keeps them for reproducing one input.
void FuzzCheck::startQt(int* argc, char*** argv)
{
    if (!qEnvironmentVariableIsSet("ZETTIK_FUZZ_VERBOSE"))
        qInstallMessageHandler(quiet);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzCheck::startQt(argc, argv);
    return 0;
}
