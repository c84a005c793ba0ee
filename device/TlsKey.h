#pragma once

#include <QByteArray>
#include <QString>

// The installation's pre-shared TLS key is a setting, never part of the code: a
// text file of hexadecimal digits ('#' starts a comment). The application
// names the file it chose (the settings key "Security/TlsKeyFile"); without
// one it is this file beside the executable. The key itself is never logged
// or shown.
constexpr char kDefaultTlsKeyFile[] = "Config/TlsKey.hex";
QString defaultTlsKeyFilePath();

// The scanner's TLS stack holds at most this many key bytes.
constexpr int kMaxTlsKeyBytes = 16;

// Reads the key file at path. On failure returns false and sets *error to a
// text that names the file but never its contents. Only a regular file is
// read, and none that other users may read or write: whoever can read the key
// can talk to the scanners, whoever can write it picks the key.
bool loadTlsKeyFile(const QString& path, QByteArray* key, QString* error);

// Stores a key as the user typed it (hexadecimal digits, blanks and '#'
// comments allowed) in a file at path that only the user may read; the
// folder is made when missing. False, with *error set, for a text that is no
// key or a file that cannot be written; the error never holds the key.
bool saveTlsKeyFile(const QString& path, const QByteArray& text, QString* error);

// Parses the text of a key file; false if it is not an even number of hex digits (1..maxBytes bytes).
bool parseTlsKeyText(const QByteArray& text, int maxBytes, QByteArray* key);
