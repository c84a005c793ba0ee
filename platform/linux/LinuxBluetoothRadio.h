#pragma once

#include <QString>

// True when the kernel lists at least one Bluetooth adapter (hci0, ...) in classDir.
bool hasBluetoothAdapter(const QString& classDir);
