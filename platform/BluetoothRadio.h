#pragma once

// Whether the computer has a local Bluetooth radio at all.
bool isBluetoothAvailable();
