#include "platform/linux/UdevSerialPortWatcher.h"

#include <QDebug>
#include <QSocketNotifier>

#include <libudev.h>
#include <unistd.h>

namespace {
// Serial ports of every kind (ttyACM, ttyUSB, ttyS) belong to this subsystem.
const char kSubsystem[] = "tty";
// Events as udev sends them after its rules ran, when the node is ready to
// open; without a running udev (a container, a minimal system) libudev would
// hand out a monitor that stays silent, so the kernel's own events are taken,
// which may come before the node can be opened (the link then tries again).
const char kUdevEvents[] = "udev";
const char kKernelEvents[] = "kernel";
const char kUdevRunning[] = "/run/udev/control";

const char* eventSource()
{
    return access(kUdevRunning, F_OK) == 0 ? kUdevEvents : kKernelEvents;
}
} // namespace

UdevSerialPortWatcher::UdevSerialPortWatcher(QObject* parent) : SerialPortWatcher(parent)
{
    m_udev = udev_new();
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, eventSource());
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, kSubsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        qWarning() << "Cannot watch serial ports through udev; they are listed every second instead";
        return;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevSerialPortWatcher::onReadable);
}

UdevSerialPortWatcher::~UdevSerialPortWatcher()
{
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevSerialPortWatcher::onReadable()
{
    // One plug-in is several events; they are all read now and reported once.
    bool any = false;
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        udev_device_unref(device);
        any = true;
    }
    if (any)
        emit sigPortsMayHaveChanged();
}

SerialPortWatcher* createPlatformSerialPortWatcher(QObject* parent)
{
    auto* watcher = new UdevSerialPortWatcher(parent);
    if (watcher->isWatching())
        return watcher;
    delete watcher;
    return nullptr;
}
