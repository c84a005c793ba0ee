#pragma once

#include <QSettings>

#include <memory>

class QIODevice;

// The file format of the per-user settings store: the INI dialect that Qt's
// own IniFormat reads and writes, read by a parser of our own.
//
// The store is a file that anything running as the user can edit. Qt's INI
// reader turns "@Variant(...)" values into objects with QDataStream, with the
// loaders of every registered type, GUI types included, and it parses a whole
// section as soon as one key of it is read; a hostile value crashes the
// application before any check of ours sees it. This reader understands what
// the application stores (strings with the dialect's escapes and quoting,
// numbers, booleans, string lists, "@ByteArray(...)", "@String(...)",
// "@Invalid()", percent-encoded keys, sections with [General] and
// [%General]) and never deserialises anything: a serialised value counts as
// absent, so the key's default applies.
namespace SettingsFormat {

// Larger stores are refused whole (read as empty). Ours holds a few dozen
// short values; a megabyte-sized file is no settings file of this application.
constexpr qint64 kMaxStoreBytes = 256 * 1024;

// The format, registered with QSettings on first use (any thread). It has the
// file extension and locations of the native format on Unix, so an existing
// ~/.config/Morvane/Zettik.conf is the file it reads and writes.
QSettings::Format format();

// The application's store (organisation and application name of the running
// application) in this format. Every part that reads or writes a setting
// opens it here.
std::unique_ptr<QSettings> openStore();

// The reader and writer that format() registers. They work on any device, so
// tests and the fuzz target run them on a buffer. read() fills `map` with keys
// as QSettings names them ("Section/key", keys of [General] without a
// section) and returns false only for a store too large to read; lines it
// cannot make sense of are passed over, as Qt does.
bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

} // namespace SettingsFormat
