// A PDF file opened by the user: pages drawn by poppler and searched for
// payment codes, under the bounds that keep a hostile file small.
#include "FuzzCheck.h"

#include "imaging/BillDocument.h"

namespace {

// Small enough for thousands of executions a minute; the bounds are the
// same code as the application's, only tighter.
BillDocumentLimits fuzzLimits()
{
    BillDocumentLimits limits;
    limits.maxFileBytes = 256 * 1024;
    limits.maxPages = 8;
    limits.dpi = 36.0;
    limits.maxMillis = 3000;
    return limits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const BillDocumentLimits limits = fuzzLimits();
    const BillDocument document = readPdfBills(FuzzCheck::bytes(data, size), QByteArray(), limits);
    FuzzCheck::require(document.error != BillDocumentError::None || document.pageCount <= limits.maxPages,
                       "more pages read than allowed");
    if (document.error != BillDocumentError::None && document.error != BillDocumentError::TimeUp)
        FuzzCheck::require(document.bills.isEmpty(), "a refused document reported bills");
    FuzzCheck::require(document.error == BillDocumentError::None || !document.detail.isEmpty(),
                       "a refusal without a reason");
    int previous = 0;
    for (int page : document.pagesWithoutBill) {
        FuzzCheck::require(page > previous && page <= document.pageCount, "pages without bill out of order or range");
        previous = page;
    }
    for (const DocumentBill& bill : document.bills) {
        FuzzCheck::require(bill.page >= 1 && bill.page <= document.pageCount, "a bill on a page that does not exist");
        FuzzCheck::require(bill.text.startsWith(QLatin1String("SPC")) || bill.text.startsWith(QLatin1String("BCD")),
                           "a code that is no payment listed as a bill");
    }
    return 0;
}
