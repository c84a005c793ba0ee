/*
 * Turns the signals of one device into text lines that a test can compare with an expected list.
 * The constructor makes all the connections, and each handler appends through add() to lines. What
 * a line leaves out goes into a parallel list: pixels into images, decoded values into messages,
 * raw traffic into traffic.
 */
#pragma once

#include "device/ZettikDevice.h"

#include <QStringList>

// Records every signal of a ZettikDevice as one line, in emission order, so
// that tests compare whole sequences. Traffic lines are kept apart because
// they carry clock readings.
class DeviceSignalLog
{
public:
    // The connections have no context object and capture this, so the log must stay at its address
    // and outlive the last signal the device emits.
    explicit DeviceSignalLog(ZettikDevice* device, bool withTraffic = false)
    {
        QObject::connect(device, &ZettikDevice::sigScan, [this](bool start) {
            add(start ? QStringLiteral("scan true") : QStringLiteral("scan false"));
        });
        QObject::connect(device, &ZettikDevice::sigImage, [this](const ByteImage& image) {
            images.append(image);
            add(QStringLiteral("image %1x%2").arg(image.width).arg(image.height));
        });
        // Shares images with sigImage, so an index into it counts both "image" and "preview"
        // lines.
        QObject::connect(device, &ZettikDevice::sigPreview, [this](const ByteImage& image) {
            images.append(image);
            add(QStringLiteral("preview %1x%2").arg(image.width).arg(image.height));
        });
        QObject::connect(device, &ZettikDevice::sigError, [this](const QString& t) { add("error " + t); });
        QObject::connect(device, &ZettikDevice::sigInfo, [this](const QString& t) { add("info " + t); });
        QObject::connect(device, &ZettikDevice::sigData, [this](quint16 type, const QByteArray& payload) {
            // Type 0x2a with payload bytes 01 ff gives "data 002a 01ff".
            add(QStringLiteral("data %1 %2").arg(type, 4, 16, QLatin1Char('0')).arg(QString(payload.toHex())));
        });
        QObject::connect(device, &ZettikDevice::sigMessage, [this](quint16 type, const QVariant& value) {
            messages.append(value);
            add(QStringLiteral("message %1").arg(type, 4, 16, QLatin1Char('0')));
        });
        QObject::connect(device, &ZettikDevice::sigTraffic, [this, withTraffic](const QString& line) {
            traffic.append(line);
            if (withTraffic) {
                // Drops the second colon-separated field and keeps later colons: "a:b:c:d" becomes
                // "a c:d".
                add(line.section(QLatin1Char(':'), 0, 0) + ' ' + line.section(QLatin1Char(':'), 2));
            }
        });
    }

    void add(const QString& line) { lines.append(line); }
    void clear()
    {
        // All four go together, or the entries would no longer match the lines by position.
        lines.clear();
        traffic.clear();
        images.clear();
        messages.clear();
    }

    QStringList lines;
    QStringList traffic;
    QList<ByteImage> images;
    QVariantList messages;
};
