#pragma once

#include <QByteArray>
#include <QString>

// What a scan delivers (QR-code lines, code line, IBAN, OCR text) is written
// by whoever printed the slip. Typed as it is, a control character in it would
// press Tab, Return, Backspace, Escape or Delete in the accounting program and
// could move to another field and overwrite it. Such text is therefore typed
// as printable characters only: tab, line feed, vertical tab, form feed and
// carriage return become one blank (a CR/LF pair too), every other C0 or C1
// control character and DEL is dropped. Keys are pressed only by a script's
// own commands and literals.
QString printableText(const QString& text);
// The same for Latin-1 bytes.
QByteArray printableText(const QByteArray& latin1);
