#pragma once

#include <QtGlobal>

// Message types of the scanner's wire protocol. 0x00xx is scan traffic, 0x12xx
// values written to the device, 0x13xx values read from it, 0x14xx status and
// 0xFFxx errors.
enum DeviceMsgType : quint16 {
    MsgScanButtonPressed = 0x0030,
    MsgUlvarRleFrame = 0x0031,
    MsgScanButtonReleased = 0x0032,
    MsgScanFeedback = 0x0033,
    MsgMrvRleFrame = 0x0036,
    MsgPreStitchedImage1 = 0x0037,
    MsgPreStitchedImage2 = 0x0038,
    MsgQrCodeText = 0x0039,
    MsgJpegFrame = 0x003A,
    MsgRaw50 = 0x0050,
    MsgRaw51 = 0x0051,
    MsgRaw52 = 0x0052,
    MsgRaw54 = 0x0054,
    MsgRawFF = 0x00FF,
    MsgSelectCommIntf = 0x1203,
    MsgConnectToAp = 0x120D,
    MsgSetStaticIp = 0x1210,
    MsgSelectedCommIntf = 0x1303,
    MsgStaticIp = 0x1310,
    MsgDeviceName = 0x1312,
    MsgBtAddress = 0x1315,
    MsgBtPort = 0x1316,
    MsgTcpPort = 0x1317,
    MsgFwVersion = 0x1401,
    MsgBatteryCapacity = 0x1402,
    MsgAccessPoints = 0x1403,
    MsgWifiStatus = 0x1404,
    MsgFailureCondition = 0xFF00,
    MsgGenericError = 0xFFFF,
};
