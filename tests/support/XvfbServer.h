#pragma once

// A private X server for tests and benchmarks that type: Xvfb on a display
// number it picks itself, stopped with its owner (or when the process dies).

#include <QByteArray>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class XvfbServer
{
public:
    static constexpr int kStartTimeoutMs = 20000;

    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // The screen's geometry and depth, as Xvfb's -screen takes it; set before start().
    void setScreen(const QByteArray& geometry) { m_screen = geometry; }

    // False when Xvfb cannot be run or does not report its display in time.
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const QByteArray fd = QByteArray::number(fds[1]);
        const char* argv[] = {"Xvfb",      "-displayfd", fd.constData(), "-screen", "0", m_screen.constData(),
                              "-nolisten", "tcp",        nullptr};
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            // It reports every display number it finds taken.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execvp(argv[0], const_cast<char**>(argv));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            return false;
        }
        QByteArray number;
        pollfd readable{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&readable, 1, kStartTimeoutMs) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.isEmpty()) {
            stop();
            return false;
        }
        m_display = ":" + number;
        return true;
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
    }

    // The display name, such as ":1".
    const QByteArray& display() const { return m_display; }

private:
    pid_t m_pid = 0;
    QByteArray m_screen = "800x600x24";
    QByteArray m_display;
};
