#pragma once

#include "imaging/ByteImage.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>

// What a region of a scan was recognised as. 4 is never produced; None only
// marks the placeholder of a full image that held nothing to classify.
enum class ScanItemKind : quint8 {
    None = 0,
    IbanLabel = 1,
    Iban = 2,
    QrCode = 3,
    Codeline = 5,
    Text = 6,
    Unknown = 7,
};

// One region of a scan and what was read from it.
struct ScanItem
{
    ByteImage image;
    int x = 0;
    int y = 0;
    ScanItemKind kind = ScanItemKind::None;
    bool failed = false;
    QByteArray text;
};

using ScanResults = QList<ScanItem>;

// Registers "ScanResults" (and its item type) for queued connections; safe to
// call more than once.
void registerScanResultsMetaType();

// Name of a kind for logs and the command line ("Codeline", "QrCode", ...).
const char* scanItemKindName(ScanItemKind kind);

// The item a scan is reported by: a QR code, else an IBAN, else a code line,
// else a text; of several items of that kind the first one that did not fail,
// else the first one. nullptr when there is none.
const ScanItem* chooseResultItem(const ScanResults& results);

// The user interface's result code of a chosen item: 1 QR code, 2 / -2 code
// line read / failed, 3 / -3 IBAN found / failed, 5 text; 0 without an item.
qint8 resultCode(const ScanItem* item);

// "QrCodeSucc", "CodelineFail", ... for a result code.
const char* resultCodeName(qint8 code);

Q_DECLARE_METATYPE(ScanItem)
Q_DECLARE_METATYPE(ScanResults)
