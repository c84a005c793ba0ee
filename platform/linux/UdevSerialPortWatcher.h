#pragma once

#include "platform/SerialPortWatcher.h"

struct udev;
struct udev_monitor;
class QSocketNotifier;

// Listens to udev's announcements of tty devices coming and going: one netlink
// socket that is silent until something is plugged in or pulled out.
class UdevSerialPortWatcher : public SerialPortWatcher
{
    Q_OBJECT

public:
    explicit UdevSerialPortWatcher(QObject* parent = nullptr);
    ~UdevSerialPortWatcher() override;

    // False when udev could not be reached; the watcher then never reports.
    bool isWatching() const { return m_notifier != nullptr; }

private:
    void onReadable();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};
