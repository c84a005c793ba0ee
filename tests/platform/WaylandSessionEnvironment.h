#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// What every program of a private Wayland session for tests gets: its own
// home and runtime folder, the session type, and the compositor's socket
// once there is one. Each compositor adds its own.
inline QProcessEnvironment waylandSessionEnvironment(const QString& home, const QString& runtimeDir,
                                                     const QByteArray& socket)
{
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    env.insert("XDG_SESSION_TYPE", "wayland");
    if (!socket.isEmpty())
        env.insert("WAYLAND_DISPLAY", QString::fromUtf8(socket));
    return env;
}
