/*
 * Brings up a desktop session part by part and takes it down again. start() waits for each part to
 * answer before it launches the next, because the later ones connect to the earlier ones. The bus
 * addresses and the Wayland socket name are stored as they become known, and environment() hands a
 * new process whatever is known by then. Programs under test therefore have to be started after
 * start() has returned true. The processes are kept in one list, which stop() walks backwards.
 */
#pragma once

// A private headless GNOME compositor (mutter) for tests that type through
// the desktop portal: its own session bus and a bus in the place of the
// system bus, the test desktop's services (the system's keyboard layout and a
// remote-control portal implementation that allows every request), mutter,
// and the real portal frontend, which finds that implementation by a .portal
// file. All of it runs as the calling user and ends with the object.

#include "platform/WaylandSessionEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <list>

class MutterServer
{
public:
    static constexpr int kStartTimeoutMs = 20000;
    static constexpr const char* kPortalFrontend = "/usr/libexec/xdg-desktop-portal";
    static constexpr const char* kDesktopName = "zettiktest";

    MutterServer() = default;
    MutterServer(const MutterServer&) = delete;
    MutterServer& operator=(const MutterServer&) = delete;
    ~MutterServer() { stop(); }

    // Lets a test skip where the programs are not installed. The portal frontend is looked up by
    // its full path, as libexec folders are not on the PATH.
    static bool available()
    {
        return !QStandardPaths::findExecutable("mutter").isEmpty() &&
               !QStandardPaths::findExecutable("dbus-daemon").isEmpty() && QFile::exists(kPortalFrontend);
    }

    // `services`: the program that serves the test desktop's names and prints
    // "ready". False, with *error set, when a part does not come up in time.
    bool start(const QString& services, const QByteArray& layout, QString* error)
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath("run") || !QDir(m_dir.path()).mkpath("home") ||
            !QDir(m_dir.path()).mkpath("portals") || !writePortalFile()) {
            *error = "no private folders";
            return false;
        }
        // A runtime folder has to be accessible to its owner alone; that is the rule for
        // XDG_RUNTIME_DIR.
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_sessionBus = startBus(error);
        // An ordinary session bus too, which needs no privileges. It becomes the system bus only
        // because environment() puts its address into DBUS_SYSTEM_BUS_ADDRESS.
        m_systemBus = startBus(error);
        if (m_sessionBus.isEmpty() || m_systemBus.isEmpty())
            return false;
        // The output is not merged into a log here: with standard output sent to a file, "ready"
        // could not be read from the pipe. Standard error still goes to services.log.
        QProcess& desktop = launch(services, {QString::fromUtf8(layout)}, "services.log", false);
        if (!waitForOutput(desktop, "ready")) {
            *error = "the test desktop's services did not start";
            return false;
        }
        launch("mutter", {"--headless", "--virtual-monitor", "1280x800", "--wayland", "--no-x11"}, "mutter.log");
        // The bus name shows that remote control is offered, the socket that clients can connect.
        // waitForSocket() also stores the socket's name, which the portal's environment below
        // already contains.
        if (!waitForName("org.gnome.Mutter.RemoteDesktop") || !waitForSocket()) {
            *error = "mutter did not start: " + log("mutter.log");
            return false;
        }
        launch(kPortalFrontend, {"--replace"}, "portal.log");
        if (!waitForName("org.freedesktop.portal.Desktop")) {
            *error = "the portal frontend did not start: " + log("portal.log");
            return false;
        }
        return true;
    }

    void stop()
    {
        // The last started first: the frontend, mutter, the services, the buses.
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            if (it->state() == QProcess::NotRunning)
                continue;
            // A process gets five seconds to end by itself before it is killed. The wait after
            // that collects the killed one and returns at once for one that has already ended.
            // With the list cleared, a second stop() does nothing.
            it->terminate();
            if (!it->waitForFinished(5000))
                it->kill();
            it->waitForFinished();
        }
        m_processes.clear();
    }

    QString runtimeDir() const { return m_dir.filePath("run"); }
    QString homeDir() const { return m_dir.filePath("home"); }
    QByteArray socket() const { return m_socket; }
    QByteArray sessionBus() const { return m_sessionBus; }
    QByteArray systemBus() const { return m_systemBus; }
    QString log(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(2000)) : QString();
    }

    // The environment of a program in this session.
    QProcessEnvironment environment() const
    {
        // Built anew on each call, so it reflects the addresses known at that moment; the first
        // bus is launched while they are all still empty.
        QProcessEnvironment env = waylandSessionEnvironment(homeDir(), runtimeDir(), m_socket);
        env.insert("XDG_CURRENT_DESKTOP", kDesktopName);
        env.insert("XDG_DESKTOP_PORTAL_DIR", m_dir.filePath("portals"));
        // Keeps settings in memory, so the session neither reads nor changes the desktop settings
        // of the calling user.
        env.insert("GSETTINGS_BACKEND", "memory");
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(m_sessionBus));
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromUtf8(m_systemBus));
        return env;
    }

    // Starts `program` as a Wayland client of the compositor.
    void startProgram(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        // The process belongs to the caller and is not in the list, so stop() does not end it.
        QProcessEnvironment env = environment();
        env.insert("QT_QPA_PLATFORM", "wayland");
        process.setProcessEnvironment(env);
        process.start(program, arguments);
    }

private:
    bool writePortalFile() const
    {
        // UseIn has to equal kDesktopName, which environment() sets as the current desktop;
        // otherwise the frontend does not match this file to the session.
        QFile file(m_dir.filePath("portals/zettiktest.portal"));
        return file.open(QIODevice::WriteOnly) &&
               file.write("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.zettiktest\n"
                          "Interfaces=org.freedesktop.impl.portal.RemoteDesktop;\nUseIn=zettiktest\n") > 0;
    }

    QByteArray startBus(QString* error)
    {
        // --nofork keeps the bus a direct child that stop() can end. The address is complete only
        // once its line break has arrived, hence the loop.
        QProcess& bus = launch("dbus-daemon", {"--session", "--nofork", "--print-address"}, {}, false);
        QElapsedTimer clock;
        clock.start();
        QByteArray address;
        while (!address.contains('\n') && clock.elapsed() < kStartTimeoutMs && bus.waitForReadyRead(1000))
            address += bus.readAllStandardOutput();
        if (!address.contains('\n'))
            *error = "dbus-daemon gave no address";
        return address.trimmed();
    }

    QProcess& launch(const QString& program, const QStringList& arguments, const QString& logName,
                     bool mergeOutput = true)
    {
        // Built in place in a std::list, because a QProcess can't be copied or moved and the
        // returned reference has to stay valid while further processes are added.
        m_processes.emplace_back();
        QProcess& process = m_processes.back();
        process.setProcessEnvironment(environment());
        if (mergeOutput) {
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.setStandardOutputFile(m_dir.filePath(logName));
        } else if (!logName.isEmpty()) {
            process.setStandardErrorFile(m_dir.filePath(logName));
        }
        process.start(program, arguments);
        return process;
    }

    static bool waitForOutput(QProcess& process, const QByteArray& word)
    {
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (!said.contains(word) && clock.elapsed() < kStartTimeoutMs && process.waitForReadyRead(1000))
            said += process.readAllStandardOutput();
        return said.contains(word);
    }

    bool waitForName(const QString& name) const
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(m_sessionBus), "mutter-server-probe");
        QElapsedTimer clock;
        clock.start();
        bool found = false;
        while (!found && clock.elapsed() < kStartTimeoutMs) {
            // isConnected() comes first, as interface() gives no usable object without a
            // connection.
            found = bus.isConnected() && bus.interface()->isServiceRegistered(name).value();
            if (!found)
                QThread::msleep(50);
        }
        // Gives up the connection name, so that the next call opens a new connection and does not
        // get this one back.
        QDBusConnection::disconnectFromBus("mutter-server-probe");
        return found;
    }

    bool waitForSocket()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStartTimeoutMs) {
            // Sockets are listed only with the System filter. The first match is taken, and
            // m_socket holds its bare name, not a path.
            for (const QString& socket : QDir(runtimeDir()).entryList({"wayland-*"}, QDir::System)) {
                if (!socket.endsWith(".lock")) {
                    m_socket = socket.toUtf8();
                    return true;
                }
            }
            QThread::msleep(20);
        }
        return false;
    }

    // Removed with the object, after the destructor's stop() has ended the processes that use it.
    QTemporaryDir m_dir;
    std::list<QProcess> m_processes;
    QByteArray m_sessionBus;
    QByteArray m_systemBus;
    QByteArray m_socket;
};
