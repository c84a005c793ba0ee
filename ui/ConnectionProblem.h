#pragma once

#include "device/LinkType.h"

#include <QString>

// Why a connection test failed, in the few kinds a user can act on; the
// pages word them in the user's language. The numbers are the pages'.
enum class ConnectionProblem : int {
    None = 0,
    NoAnswer = 1,     // nothing came back in time: scanner off, out of reach, wrong address
    KeyRefused = 2,   // the TLS handshake failed: the scanner has another key
    BluetoothOff = 3, // this computer has no Bluetooth radio switched on
    KeyMissing = 4,   // no usable key is stored here
    Refused = 5,      // the link reported another error
};

// The same failure as finely as the settings dialog words it; each kind
// belongs to one ConnectionProblem.
enum class ConnectionFailure {
    Unknown,          // the link said nothing
    NoAnswer,         // the test or the switch gave up waiting
    HandshakeTimeout, // the scanner answered, but not to the encryption
    KeyRefused,
    PortRefused, // nothing listens at that host and port
    HostNotFound,
    KeyMissing,
    Other, // the link's own words
};

// The kind of failure from the link's error text (empty when the test gave
// up waiting).
ConnectionFailure classifyConnectionFailure(const QString& error);

// The kind of a failure from the link's error text and whether the
// computer's Bluetooth is on.
ConnectionProblem classifyConnectionProblem(LinkType linkType, const QString& error, bool bluetoothOn);

// Why a test failed, for the user of the settings dialog, from the link's
// error text.
QString connectionFailureText(const QString& error);
