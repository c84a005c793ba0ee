#include "platform/ShutdownRequests.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler may only do async-signal-safe work: it writes one byte
// into a socket pair whose other end the event loop watches.
int s_wakeFds[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_wakeFds[0], &byte, 1);
}

} // namespace

void watchShutdownRequests(QObject* context, std::function<void()> onRequest)
{
    if (s_wakeFds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_wakeFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(s_wakeFds[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onRequest = std::move(onRequest)] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(s_wakeFds[1], &byte, 1);
        onRequest();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
