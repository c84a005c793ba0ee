#pragma once

#include <QSettings>

// Points the stored link settings at a scanner simulator on the loopback
// address, without TLS, for the next core that starts.
inline void useSimulatorOverTcp(quint16 port)
{
    QSettings settings;
    settings.setValue("Device/Transport", 3);
    settings.setValue("Device/HostName", "127.0.0.1");
    settings.setValue("Device/TcpPort", port);
    settings.setValue("Debug/UseTls", false);
    settings.sync();
}
