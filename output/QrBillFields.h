#pragma once

#include <QString>

// Zero-based line of the QR-bill field `name` (compared case-insensitively)
// in a QR text whose second line names `version` ("0100" or "0200"); -1 when
// the version is another one, the name is unknown or the field does not exist
// in that version.
int qrBillFieldLine(const QString& name, const QString& version);
