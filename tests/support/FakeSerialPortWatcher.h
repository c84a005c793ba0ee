#pragma once

#include "platform/SerialPortWatcher.h"

// A watcher that reports a change of the serial ports when the test says so.
class FakeSerialPortWatcher : public SerialPortWatcher
{
public:
    void announce() { emit sigPortsMayHaveChanged(); }
};
