/*
 * Answers from the entries the kernel lists in sysfs, without opening a Bluetooth socket.
 */
#include "platform/linux/LinuxBluetoothRadio.h"
#include "platform/BluetoothRadio.h"

#include <QDir>

namespace {
const char kSysBluetoothClass[] = "/sys/class/bluetooth";
}

bool hasBluetoothAdapter(const QString& classDir)
{
    // A missing folder gives an empty list and counts as no adapter.
    const QStringList adapters = QDir(classDir).entryList(
        {QStringLiteral("hci*")}, QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    return !adapters.isEmpty();
}

bool isBluetoothAvailable()
{
    return hasBluetoothAdapter(QString::fromLatin1(kSysBluetoothClass));
}
