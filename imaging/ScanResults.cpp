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
