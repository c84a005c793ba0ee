#pragma once

// A private headless sway for tests and benchmarks that type on Wayland, with
// programs started on it. sway refuses to run as root, so under root it and
// its programs run as the user "nobody" with a runtime folder of their own.

#include "platform/WaylandSessionEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

class SwayServer
{
public:
    static constexpr int kStartTimeoutMs = 20000;

    SwayServer() = default;
    SwayServer(const SwayServer&) = delete;
    SwayServer& operator=(const SwayServer&) = delete;
    ~SwayServer() { stop(); }

    static bool available() { return !QStandardPaths::findExecutable("sway").isEmpty(); }

    // False when sway cannot be started or opens no socket in time.
    bool start()
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath("run") || !QDir(m_dir.path()).mkpath("home"))
            return false;
        if (geteuid() == 0 && !dropTo("nobody"))
            return false;
        QFile config(m_dir.filePath("sway.conf"));
        if (!config.open(QIODevice::WriteOnly) || config.write("xwayland disable\n") < 0)
            return false;
        config.close();
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        m_sway.setStandardOutputFile(m_dir.filePath("sway.log"));
        launch(m_sway, "sway", {"-c", config.fileName()}, environment());
        if (!m_sway.waitForStarted())
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStartTimeoutMs && m_sway.state() == QProcess::Running) {
            const QStringList sockets = QDir(runtimeDir()).entryList({"wayland-*"}, QDir::System);
            for (const QString& socket : sockets) {
                if (!socket.endsWith(".lock")) {
                    m_socket = socket.toUtf8();
                    return true;
                }
            }
            QThread::msleep(20);
        }
        stop();
        return false;
    }

    void stop()
    {
        if (m_sway.state() != QProcess::NotRunning) {
            m_sway.terminate();
            if (!m_sway.waitForFinished(5000))
                m_sway.kill();
            m_sway.waitForFinished();
        }
    }

    QString runtimeDir() const { return m_dir.filePath("run"); }
    // A folder the programs on the compositor may write to.
    QString homeDir() const { return m_dir.filePath("home"); }
    QByteArray socket() const { return m_socket; }

    // The environment of a program on the compositor, as a Wayland session has it.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = waylandSessionEnvironment(homeDir(), runtimeDir(), m_socket);
        env.insert("WLR_BACKENDS", "headless");
        env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        env.insert("WLR_RENDERER", "pixman");
        return env;
    }

    // Starts `program` on the compositor as the compositor's user.
    void startProgram(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        QProcessEnvironment env = environment();
        env.insert("QT_QPA_PLATFORM", "wayland");
        launch(process, program, arguments, env);
    }

private:
    void launch(QProcess& process, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& env) const
    {
        process.setProcessEnvironment(env);
        process.setProgram(m_prefix.isEmpty() ? program : m_prefix.first());
        process.setArguments(m_prefix.isEmpty() ? arguments : m_prefix.mid(1) + QStringList{program} + arguments);
        process.start();
    }

    bool dropTo(const char* user)
    {
        const passwd* entry = getpwnam(user);
        if (!entry)
            return false;
        for (const QString& dir : {m_dir.path(), runtimeDir(), homeDir()}) {
            if (chown(QFile::encodeName(dir).constData(), entry->pw_uid, entry->pw_gid) != 0)
                return false;
        }
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_prefix = QStringList{"setpriv", "--reuid=" + QString::number(entry->pw_uid),
                               "--regid=" + QString::number(entry->pw_gid), "--clear-groups", "--"};
        return true;
    }

    QTemporaryDir m_dir;
    QProcess m_sway;
    QStringList m_prefix;
    QByteArray m_socket;
};
