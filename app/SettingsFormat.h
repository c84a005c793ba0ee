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
constexpr qint64 kMaxStoreBytes = qint64{256} * 1024;

// A store file that is refused, or that cannot be opened for reading, is
// renamed to its name plus this and the time ("Zettik.conf.refused-
// 20270102-141108"), never over an earlier one: the next write then starts a
// new file instead of replacing what the user had with defaults.
constexpr char kRefusedSuffix[] = ".refused-";

// The format, registered with QSettings on first use (any thread). It has the
// file extension and locations of the native format on Unix, so an existing
// ~/.config/Morvane/Zettik.conf is the file it reads and writes.
QSettings::Format format();

// The application's store (organisation and application name of the running
// application) in this format. Every part that reads or writes a setting
// opens it here.
std::unique_ptr<QSettings> openStore();

// Sets one value, unless the store would then be larger than read() reads:
// that write is refused with a warning, and the store keeps what it had.
bool setValue(QSettings& store, const QString& key, const QVariant& value);

// The reader and writer that format() registers. They work on any device, so
// tests and the fuzz target run them on a buffer. read() fills `map` with keys
// as QSettings names them ("Section/key", keys of [General] without a
// section) and returns false only for a store too large to read (a file is
// then moved aside); lines it cannot make sense of are passed over, as Qt
// does. write() refuses a store larger than read() reads, and a file that
// was refused but could not be moved aside.
bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

// True while this thread runs read() or write(). Qt calls them holding the
// file's lock, so whatever they log must not open the store again (the log
// handler asks the store whether to write the log): that would wait for ever.
bool isBusyOnThisThread();

} // namespace SettingsFormat
