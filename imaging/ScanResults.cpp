#include "imaging/ScanResults.h"

void registerScanResultsMetaType()
{
    qRegisterMetaType<ScanItem>("ScanItem");
    qRegisterMetaType<ScanResults>("ScanResults");
}

const char* scanItemKindName(quint8 kind)
{
    switch (kind) {
    case ScanItemKind::IbanLabel:
        return "IbanLabel";
    case ScanItemKind::Iban:
        return "Iban";
    case ScanItemKind::QrCode:
        return "QrCode";
    case ScanItemKind::Codeline:
        return "Codeline";
    case ScanItemKind::Text:
        return "Text";
    case ScanItemKind::Unknown:
        return "Unknown";
    default:
        return "None";
    }
}

const ScanItem* chooseResultItem(const ScanResults& results)
{
    for (const quint8 kind : {ScanItemKind::QrCode, ScanItemKind::Iban, ScanItemKind::Codeline, ScanItemKind::Text}) {
        for (const ScanItem& item : results) {
            if (item.kind == kind)
                return &item;
        }
    }
    return nullptr;
}

qint8 resultCode(const ScanItem* item)
{
    if (!item)
        return 0;
    switch (item->kind) {
    case ScanItemKind::QrCode:
        return 1; // a QR item counts even when marked failed
    case ScanItemKind::Iban:
        return item->failed ? -3 : 3;
    case ScanItemKind::Codeline:
        return item->failed ? -2 : 2;
    case ScanItemKind::Text:
        return 5;
    default:
        return 0;
    }
}

const char* resultCodeName(qint8 code)
{
    switch (code) {
    case 1:
        return "QrCodeSucc";
    case 2:
        return "CodelineSucc";
    case -2:
        return "CodelineFail";
    case 3:
        return "IbanSucc";
    case -3:
        return "IbanFail";
    case 4:
        return "BarcodeSucc";
    case 5:
        return "TextSucc";
    default:
        return "ScanOperationError";
    }
}
