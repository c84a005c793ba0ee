#pragma once

#include <QByteArray>
#include <QString>

// Values from outside (page arguments, device names, file names, WebSocket
// frames) reach the log only through these: a hostile value must neither fill
// the disk nor forge log lines of its own with embedded line breaks.
constexpr int kLogExcerptChars = 200;

// The value quoted, control characters written as \uXXXX; past
// kLogExcerptChars characters only its start, then "…" and its length.
QString logExcerpt(const QString& value);
// Bytes are shown as Latin-1 text with the same bounds.
QString logExcerpt(const QByteArray& value);
