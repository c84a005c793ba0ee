#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One message the simulator sends during a scan, after waiting delayMs.
struct ScanStep
{
    int delayMs = 0;
    QByteArray frame;
};

namespace ScanScript {

// The messages of a recorded scan, paced by their recorded times.
bool fromZkscan(const QString& path, QList<ScanStep>& steps, QString& error);
// A picture pulled past the camera: scan start, overlapping MRV frames, scan end.
bool fromPicture(const QString& path, int frameMs, QList<ScanStep>& steps, QString& error);
// Either of the above, chosen by the file's suffix.
bool fromFile(const QString& path, int frameMs, QList<ScanStep>& steps, QString& error);

} // namespace ScanScript
