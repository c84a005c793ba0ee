#pragma once

#include <QString>
#include <QStringList>

// Zero-based line of the QR-bill field `name` (compared case-insensitively)
// in a QR text whose second line names `version` ("0100" or "0200"); -1 when
// the version is another one, the name is unknown or the field does not exist
// in that version.
int qrBillFieldLine(const QString& name, const QString& version);

// The lines of a QR text: they end at a line feed or a CR/LF pair (real bills
// use CR LF); a final break leaves a final empty line.
QStringList qrTextLines(const QString& text);
