#pragma once

#include <QString>

// The desktop entry in the user's autostart folder that starts the program
// with the desktop session (freedesktop.org autostart).
namespace Autostart {

// $XDG_CONFIG_HOME/autostart/zettik.desktop.
QString entryFile();
// Whether `program` can stand in an entry's Exec line: a control character
// (a line feed above all) would end the line and start another one that the
// desktop reads instead. A refusal is logged.
bool canStart(const QString& program);
// Writes the entry that starts `program`; false, with a log line, when it
// cannot be written or canStart() refuses the path.
bool writeEntry(const QString& program);
// Removes the entry; true when there is none afterwards.
bool removeEntry();

} // namespace Autostart
