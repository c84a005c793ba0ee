/*
 * Reduces the regions read from a scan to the one result that is reported: chooseResultItem picks
 * an item, resultCode turns it into a number and resultCodeName into a printable name. The chosen
 * pointer refers into the caller's list, so that list must stay alive and unchanged while it is
 * used.
 */
#include "imaging/ScanResults.h"

#include "output/ResultOutput.h"

void registerScanResultsMetaType()
{
    qRegisterMetaType<ScanItem>("ScanItem");
    qRegisterMetaType<ScanResults>("ScanResults");
}

const char* scanItemKindName(ScanItemKind kind)
{
    // Without a default label the compiler can warn about a kind not handled here; a value outside
    // the enum still ends at "None".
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
    case ScanItemKind::None:
        break;
    }
    return "None";
}

const ScanItem* chooseResultItem(const ScanResults& results)
{
    // Kind outranks success: a failed Iban beside a good Text returns the Iban, so resultCode
    // gives IbanFail. IbanLabel, Unknown and None are not candidates, and a list of only those
    // yields nullptr.
    for (const ScanItemKind kind :
         {ScanItemKind::QrCode, ScanItemKind::Iban, ScanItemKind::Codeline, ScanItemKind::Text}) {
        // A page of text may hold several IBANs, and a line that only looks
        // like one must not hide a valid one further down.
        const ScanItem* firstFailed = nullptr;
        for (const ScanItem& item : results) {
            if (item.kind != kind)
                continue;
            if (!item.failed)
                return &item;
            if (!firstFailed)
                firstFailed = &item;
        }
        if (firstFailed)
            return firstFailed;
    }
    return nullptr;
}

qint8 resultCode(const ScanItem* item)
{
    if (!item)
        return ResultOutput::ScanOperationError;
    switch (item->kind) {
    case ScanItemKind::QrCode:
        return ResultOutput::QrCodeSucc; // a QR item counts even when marked failed
    case ScanItemKind::Iban:
        return item->failed ? ResultOutput::IbanFail : ResultOutput::IbanSucc;
    case ScanItemKind::Codeline:
        return item->failed ? ResultOutput::CodelineFail : ResultOutput::CodelineSucc;
    case ScanItemKind::Text:
        return ResultOutput::TextSucc;
    // Kinds that chooseResultItem never returns get the same code as a null item.
    default:
        return ResultOutput::ScanOperationError;
    }
}

const char* resultCodeName(qint8 code)
{
    switch (code) {
    case ResultOutput::QrCodeSucc:
        return "QrCodeSucc";
    case ResultOutput::CodelineSucc:
        return "CodelineSucc";
    case ResultOutput::CodelineFail:
        return "CodelineFail";
    case ResultOutput::IbanSucc:
        return "IbanSucc";
    case ResultOutput::IbanFail:
        return "IbanFail";
    case ResultOutput::BarcodeSucc:
        return "BarcodeSucc";
    case ResultOutput::TextSucc:
        return "TextSucc";
    // Unlisted codes share this name, so it does not prove the code was ScanOperationError.
    default:
        return "ScanOperationError";
    }
}
