#pragma once

#include <QByteArray>
#include <QString>

// The text of a QR payload: a SEPA credit-transfer payload ("BCD") is decoded
// in the character set named by its third line, everything else as UTF-8.
QString decodeQrText(const QByteArray& payload);
