#include "ui/ConnectionProblem.h"

// The texts come from the link and its TLS layer; the order matters: a
// handshake timeout is a missing answer, not a refused key.
ConnectionProblem classifyConnectionProblem(LinkType linkType, const QString& error, bool bluetoothOn)
{
    if (linkType == LinkType::Bluetooth && !bluetoothOn)
        return ConnectionProblem::BluetoothOff;
    if (error.isEmpty() || error.contains(QLatin1String("no answer")) || error.contains(QLatin1String("timeout")))
        return ConnectionProblem::NoAnswer;
    if (error.startsWith(QLatin1String("TLS key file")))
        return ConnectionProblem::KeyMissing;
    if (error.startsWith(QLatin1String("TLS handshake error")))
        return ConnectionProblem::KeyRefused;
    return ConnectionProblem::Refused;
}
