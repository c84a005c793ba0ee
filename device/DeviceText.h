#pragma once

#include <QByteArray>
#include <QString>

// Display text of a WiFi SSID: the name itself when it is UTF-8 text made of
// visible characters and spaces, otherwise its bytes in hex as "[0x...]";
// empty for an empty SSID.
QString displaySsid(const QByteArray& ssid);

// The 48-bit Bluetooth address as six upper-case hex byte pairs, most
// significant first, joined by ":" when `separators` is set; empty for 0.
QByteArray formatBtAddress(quint64 address, bool separators);
