#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Files and folders that only the user who runs the application may read: the
// log holds scan results, the single-instance folder decides who runs.

// What reading a file that must be private found.
enum class PrivateRead {
    Read,
    Missing,
    CannotOpen,
    NotARegularFile, // a FIFO, a device or a folder: never waited on
    ReadableByOthers,
    WritableByOthers,
    TooLarge,
};

// Reads the regular file at path, at most maxBytes of it, into *content, and
// only when group and others may neither read nor write it. Never blocks:
// whatever sits at the path is opened without waiting and checked on the
// opened descriptor. For CannotOpen, *reason holds the system's text.
PrivateRead readPrivateFile(const QString& path, qint64 maxBytes, QByteArray* content, QString* reason);

// Opens path for appending, creating it readable and writable by its owner
// only, and takes group and other rights from a file that had them.
bool openPrivateAppend(QFile& file, const QString& path);

// Replaces path with content in a file readable and writable by its owner
// only; the old file stays whole until the new one is complete. False, with
// *error set, when it cannot be written.
bool writePrivateFile(const QString& path, const QByteArray& content, QString* error);

// Makes sure path is a folder that the current user owns and nobody else can
// enter (created with 0700 when missing). False, with *error set, for a folder
// that cannot be made or that someone else owns or may use.
bool ensurePrivateFolder(const QString& path, QString* error);
