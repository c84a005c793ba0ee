#pragma once

#include <QString>
#include <QtGlobal>

// The log file Zettik.log in the user's home folder, written while the
// settings switch logging on. It is bounded: past its size limit it moves
// to Zettik.log.1, replacing the one before, and starts afresh. Scan
// results reach it, so only the user may read it.
namespace LogFile {

// One message as a line of the file; any thread may call it at any time.
void append(QtMsgType type, const QString& text);

} // namespace LogFile
