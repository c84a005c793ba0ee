#pragma once

#include <QObject>

// Tells when the computer's list of serial ports may have changed: a USB
// serial adapter plugged in or pulled out. Whoever looks for a port lists the
// ports again only then, instead of asking the system every second.
class SerialPortWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void sigPortsMayHaveChanged();
};

// The watcher of the platform this build runs on, or null when the system
// cannot report changes (then the ports have to be listed again and again).
// It lives on the thread of `parent` and moves with it.
SerialPortWatcher* createPlatformSerialPortWatcher(QObject* parent);
