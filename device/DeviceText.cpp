/*
 * Turns raw network names and Bluetooth addresses into text fit for display.
 */
#include "device/DeviceText.h"

QString displaySsid(const QByteArray& ssid)
{
    for (const char c : ssid) {
        const uchar byte = uchar(c);
        // A single byte outside blank to tilde turns the whole name into hex, UTF-8 letters
        // included.
        if (byte < 0x20 || byte > 0x7E)
            return QStringLiteral("[0x%1]").arg(QString::fromLatin1(ssid.toHex().toUpper()));
    }
    return QString::fromLatin1(ssid);
}

QByteArray formatBtAddress(quint64 address, bool separators)
{
    if (address == 0)
        return QByteArray();
    QByteArray text;
    // Bits above the lower 48 are ignored.
    for (int shift = 40; shift >= 0; shift -= 8) {
        if (separators && shift != 40)
            text.append(':');
        text.append(QByteArray::number((address >> shift) & 0xFF, 16).rightJustified(2, '0').toUpper());
    }
    return text;
}
