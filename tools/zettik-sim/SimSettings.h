#pragma once

#include <QByteArray>
#include <QList>

// What the simulated scanner reports about itself; every value can be set on
// the command line.
struct SimSettings
{
    quint8 fwMajor = 1;
    quint8 fwMinor = 4;
    quint16 fwBuild = 300;
    quint8 battery = 87;
    QByteArray deviceName = "ZettikSim";
    quint64 btAddress = 0x001122AABBCCull;
    quint8 btPort = 1;
    quint16 tcpPort = 9000;
    quint8 selectedInterface = 2; // 0 USB, 1 Bluetooth, 2 WiFi
    QByteArray wifiSsid = "Office";
    bool wifiConnected = true;
    QList<QByteArray> accessPoints = {"Office", "Guest", "Lab"};
    quint8 selectStatus = 0; // reply to an interface change; 0 = accepted
    bool hasStaticIp = false;
    quint32 staticIp = 0;
    quint32 staticMask = 0;
};
