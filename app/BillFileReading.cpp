/*
 * Looks for bills in two stages: readBillFile() first, then a ScanRunner on the same path if the
 * file is a picture that gave none. A code line or IBAN found by the runner becomes the document's
 * one bill; after other outcomes the document goes back as readBillFile() left it.
 */
#include "app/BillFileReading.h"

#include "app/ScanRunner.h"
#include "output/Codeline.h"
#include "output/ResultOutput.h"

namespace {

constexpr int kPictureWidthPx = 480;

// A code line's fields for the list; its currency by its layout.
void summariseCodeline(DocumentBill& bill)
{
    CodelineRecord record;
    parseCodeline(record, bill.text.toLatin1());
    bill.reference = QString::fromLatin1(record.reference);
    bill.amount = QString::fromLatin1(record.amount);
    if (!bill.amount.isEmpty()) {
        // Without an amount the currency stays unset.
        const bool euro = QByteArray(codelineTypeName(record.type)).startsWith("Euro");
        bill.currency = euro ? QStringLiteral("EUR") : QStringLiteral("CHF");
    }
}

} // namespace

BillDocument readFileForBills(const QString& path, const QByteArray& password, const QByteArray& dataPath)
{
    BillDocument document = readBillFile(path, password);
    if (!document.isPicture || !document.bills.isEmpty())
        return document;
    ScanRunner runner(dataPath);
    const ScanOutcome outcome = runner.run(path);
    if (outcome.code != ResultOutput::CodelineSucc && outcome.code != ResultOutput::IbanSucc)
        return document;
    DocumentBill bill;
    bill.resultCode = int(outcome.code);
    bill.text = outcome.chosenText();
    // Shrinks but never enlarges: 1200 pixels become 480, while 300 stay 300.
    if (!outcome.image.isEmpty())
        bill.paymentPart =
            outcome.image.toQImage(false, false)
                .scaledToWidth(qMin(kPictureWidthPx, int(outcome.image.width)), Qt::SmoothTransformation);
    // An IBAN result has no code line to split, so it keeps just its text.
    if (bill.resultCode == ResultOutput::CodelineSucc)
        summariseCodeline(bill);
    document.bills << bill;
    document.pagesWithoutBill.clear();
    return document;
}
