// The management replies: settings, status, the WiFi list and the failure
// messages, each checked and turned into a value and a log text.
#include "FuzzCheck.h"

#include "device/DeviceMessages.h"
#include "device/ManagementMessages.h"

#include <QtEndian>

// Two big-endian bytes of message type, then the payload.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 64 * 1024)
        return 0;
    const quint16 type = qFromBigEndian<quint16>(data);
    const QByteArray payload = FuzzCheck::bytes(data + 2, size - 2);
    const ManagementReply reply = decodeManagementReply(type, payload);
    if (reply.outcome == ManagementReply::NotManagement)
        FuzzCheck::require(!reply.value.isValid() && reply.text.isEmpty(), "a non-management message got a value");
    if (reply.outcome == ManagementReply::Valid)
        FuzzCheck::require(!reply.text.isEmpty() || reply.value.isValid(), "a valid reply says nothing");
    return 0;
}
