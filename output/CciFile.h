#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One parsed line of the configuration file "ZkPenConfig.cci". A section
// header yields an entry with its section name and an empty key and value.
struct CciEntry
{
    QByteArray section;
    QByteArray key;
    QByteArray value;
    int line = 0; // 1-based line in the file, for messages about it
};

// Parses the whole file into `entries` (cleared first). False when the file
// cannot be read or a section header lacks its closing "]"; then `error`, if
// given, says which, naming the line of a broken header. A byte-order mark at
// the start (editors on Windows write one) is no part of the first line.
bool readCciFile(const QString& path, QList<CciEntry>& entries, QString* error = nullptr);
// The same for the file's `content` already in memory.
bool parseCciText(const QByteArray& content, QList<CciEntry>& entries, QString* error = nullptr);

// The entries of `section` that carry a value, in file order. `found` becomes
// true when a header of that name exists.
QList<CciEntry> readCciSection(const QString& path, const QByteArray& section, bool* found = nullptr);
// The same among the `entries` of a whole file.
QList<CciEntry> cciSection(const QList<CciEntry>& entries, const QByteArray& section, bool* found = nullptr);
