/*
 * Finds payment QR codes in a PDF file or a picture and returns each with its text, main fields
 * and a cutout of its payment part. readBillFile looks at the first bytes: a PDF goes to
 * readPdfBills, anything else is loaded as a picture. readPdfBills puts the cheap checks of size,
 * object table, password and pages before the costly drawing. Both ways meet in findBillsInImage,
 * and billFromPayload turns the decoded bytes into a bill. Failures come back in the result's
 * error and detail.
 */
#include "imaging/BillDocument.h"

#include "imaging/ByteImage.h"
#include "imaging/CanvasLimits.h"
#include "imaging/PdfPages.h"
#include "imaging/PdfXrefSize.h"
#include "imaging/QrText.h"
#include "output/QrBillFields.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPolygon>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kPointsPerInch = 72.0;
// A page holds two payment parts at the most; a few more codes (a link to
// the invoice online) may stand beside them.
constexpr int kMaxCodesPerPage = 8;
// The payment part around its code, in code widths (the code is 46 mm wide,
// the payment part 148 x 105 mm with the code 5 mm from its left edge and
// 17 mm from its top).
constexpr double kPartLeft = 5.0 / 46.0;
constexpr double kPartTop = 17.0 / 46.0;
constexpr double kPartWidth = 148.0 / 46.0;
constexpr double kPartHeight = 105.0 / 46.0;
constexpr int kPartPictureWidthPx = 480;

QImage grey(const QImage& image)
{
    // readCodes needs one brightness byte for each pixel. A null image stays null here and is
    // caught by findBillsInImage.
    return image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
}

ZXing::Results readCodes(const QImage& greyImage, ZXing::Binarizer binarizer)
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setBinarizer(binarizer);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setMaxNumberOfSymbols(kMaxCodesPerPage);
    // The view only borrows the pixels, so greyImage has to outlive it. The row length is passed
    // because QImage pads rows to four bytes: 1001 grey pixels take 1004.
    const ZXing::ImageView view(greyImage.constBits(), greyImage.width(), greyImage.height(), ZXing::ImageFormat::Lum,
                                int(greyImage.bytesPerLine()));
    try {
        return ZXing::ReadBarcodes(view, hints);
    } catch (const std::exception&) {
        // A decoder failure only means that no code was found.
        return {};
    }
}

bool isPaymentText(const QString& text)
{
    return text.startsWith(QLatin1String("SPC")) || text.startsWith(QLatin1String("BCD"));
}

QString field(const QStringList& lines, const char* name)
{
    // The second line goes to qrBillFieldLine to place the name, so without it no field can be
    // found.
    if (lines.size() < 2)
        return QString();
    const int line = qrBillFieldLine(QString::fromLatin1(name), lines.at(1));
    // A text cut short may end before the field's line, which then counts as empty.
    return line >= 0 && line < lines.size() ? lines.at(line).trimmed() : QString();
}

// Creditor, amount, currency and reference as the bill's own lines hold them;
// a SEPA payload keeps them elsewhere (name on line 6, amount as "EUR12.50" on
// line 8, reference on line 10).
void summarise(DocumentBill& bill)
{
    const QStringList lines = qrTextLines(bill.text);
    if (lines.value(0) == QLatin1String("SPC")) {
        bill.creditor = field(lines, "CdName");
        bill.amount = field(lines, "Amt");
        bill.currency = field(lines, "Ccy");
        bill.reference = field(lines, "Ref");
        return;
    }
    bill.creditor = lines.value(5).trimmed();
    const QString amount = lines.value(7).trimmed();
    bill.currency = amount.left(3);
    bill.amount = amount.mid(3);
    bill.reference = lines.value(9).trimmed();
}

QImage paymentPartOf(const QImage& page, const QRect& code)
{
    // The code's width serves as the scale. A code 230 pixels wide has 5 pixels to the millimetre;
    // at (100, 200) its part starts near (75, 115) and measures about 740 x 525. What reaches
    // beyond the page is cut off.
    const double w = code.width();
    QRect part(int(code.left() - kPartLeft * w), int(code.top() - kPartTop * w), int(kPartWidth * w),
               int(kPartHeight * w));
    part = part.intersected(page.rect());
    if (part.isEmpty())
        return QImage();
    // Only ever made smaller: a part 740 pixels wide becomes 480, one of 300 stays as it is.
    return page.copy(part).scaledToWidth(qMin(kPartPictureWidthPx, part.width()), Qt::SmoothTransformation);
}

QString pageSizeText(const QSizeF& points)
{
    // A page of 595 x 842 points gives "210 x 297 mm".
    return QStringLiteral("%1 x %2 mm")
        .arg(qRound(points.width() / kPointsPerInch * kMmPerInch))
        .arg(qRound(points.height() / kPointsPerInch * kMmPerInch));
}

struct Deadline
{
    QElapsedTimer clock;
    qint64 millis = 0;
    bool passed() const { return clock.hasExpired(millis); }
};

// The PDF library asks this while it draws, so one page drawn for ever cannot hold
// the file past its time.
bool pastDeadline(const QVariant& closure)
{
    // The closure has to hold a void pointer to a Deadline, as readPdfBills packs it; that object
    // lives on its stack for as long as render runs.
    return static_cast<const Deadline*>(closure.value<void*>())->passed();
}

} // namespace

DocumentBill billFromPayload(const QByteArray& payload, int page, bool* isPayment)
{
    DocumentBill bill;
    bill.page = page;
    bill.payload = payload;
    bill.text = decodeQrText(payload);
    // Any other text still gives a bill with page, payload and text, but its payment fields stay
    // empty. isPayment tells the two apart and may be null.
    const bool payment = isPaymentText(bill.text);
    if (isPayment)
        *isPayment = payment;
    if (payment)
        summarise(bill);
    return bill;
}

bool looksLikePdf(const QByteArray& head)
{
    // Readers accept the signature within the first kilobyte; so do we.
    return head.left(1024).contains("%PDF-");
}

QList<DocumentBill> findBillsInImage(const QImage& picture, int page)
{
    const QImage image = grey(picture);
    QList<DocumentBill> bills;
    if (image.isNull())
        return bills;
    // The hybrid binarizer reads most pages; a code it misses at the edge of
    // its resolution the global histogram often reads, and the other way round.
    for (ZXing::Binarizer binarizer : {ZXing::Binarizer::LocalAverage, ZXing::Binarizer::GlobalHistogram}) {
        for (const ZXing::Result& result : readCodes(image, binarizer)) {
            if (!result.isValid())
                continue;
            const ZXing::ByteArray& bytes = result.bytes();
            bool isPayment = false;
            DocumentBill bill = billFromPayload(
                QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())), page, &isPayment);
            if (!isPayment)
                continue;
            // The same payload twice in one picture counts once. Pages are not compared with each
            // other, so a bill repeated on a second page is listed again.
            const bool seen = std::any_of(bills.cbegin(), bills.cend(),
                                          [&](const DocumentBill& b) { return b.payload == bill.payload; });
            if (seen)
                continue;
            QPolygon corners;
            for (const ZXing::PointI& p : result.position())
                corners << QPoint(p.x, p.y);
            // The corners may belong to a tilted code; the upright box around them gives
            // paymentPartOf its position and scale.
            bill.rect = corners.boundingRect();
            bill.paymentPart = paymentPartOf(image, bill.rect);
            bills << bill;
        }
        // The second binarizer runs only where the first found no payment code.
        if (!bills.isEmpty())
            break;
    }
    return bills;
}

BillDocument readPdfBills(const QByteArray& pdf, const QByteArray& password, const BillDocumentLimits& limits)
{
    BillDocument result;
    // A file of exactly maxFileBytes passes, which is why readBillFile reads one byte more than
    // that.
    if (pdf.size() > limits.maxFileBytes) {
        result.error = BillDocumentError::Unreadable;
        result.detail = QStringLiteral("the file has %1 bytes, more than the %2 a document may have")
                            .arg(pdf.size())
                            .arg(limits.maxFileBytes);
        return result;
    }
    if (!looksLikePdf(pdf)) {
        result.error = BillDocumentError::Damaged;
        result.detail = QStringLiteral("not a PDF file");
        return result;
    }
    // Taken from the raw bytes, so that a table out of proportion to the file is refused before
    // the PDF library opens it.
    const qint64 tableSize = largestPdfTableSize(pdf);
    if (tableSize > pdfTableSizeBound(pdf.size())) {
        result.error = BillDocumentError::Damaged;
        result.detail = QStringLiteral("the PDF file numbers its objects up to %1, more than a file of %2 bytes holds")
                            .arg(tableSize)
                            .arg(pdf.size());
        return result;
    }
    QString problem;
    // A failure here comes before the file is handed over, hence Unreadable and not Damaged.
    const std::unique_ptr<PdfPages> document = PdfPages::load(&problem);
    if (!document) {
        result.error = BillDocumentError::Unreadable;
        result.detail = problem;
        return result;
    }
    const PdfPages::Opened opened = document->open(pdf, password);
    if (opened == PdfPages::Opened::Damaged) {
        result.error = BillDocumentError::Damaged;
        result.detail = QStringLiteral("the PDF file is damaged");
        return result;
    }
    if (opened == PdfPages::Opened::Locked) {
        // Locked covers two cases: without a password the user has to be asked for one, with one
        // it was wrong.
        result.error = password.isEmpty() ? BillDocumentError::NeedsPassword : BillDocumentError::WrongPassword;
        result.detail = password.isEmpty() ? QStringLiteral("the PDF file needs a password")
                                           : QStringLiteral("the password does not open the PDF file");
        return result;
    }
    result.pageCount = document->pageCount();
    if (result.pageCount > limits.maxPages) {
        result.error = BillDocumentError::TooManyPages;
        result.detail =
            QStringLiteral("%1 pages, more than the %2 a document may have").arg(result.pageCount).arg(limits.maxPages);
        return result;
    }
    // Page sizes come in points: a limit of 1000 mm is about 2835 points.
    const double maxSidePoints = limits.maxPageSideMm / kMmPerInch * kPointsPerInch;
    // All pages are measured before the first is drawn, so one oversized page refuses the whole
    // document.
    for (int i = 0; i < result.pageCount; ++i) {
        const QSizeF size = document->pageSize(i);
        if (size.width() > maxSidePoints || size.height() > maxSidePoints) {
            result.error = BillDocumentError::PageTooLarge;
            result.detail = QStringLiteral("page %1 measures %2, more than %3 mm a side")
                                .arg(i + 1)
                                .arg(pageSizeText(size))
                                .arg(limits.maxPageSideMm);
            return result;
        }
    }

    Deadline deadline;
    deadline.millis = limits.maxMillis;
    // The time starts here, so opening and checking the file do not count towards it.
    deadline.clock.start();
    for (int i = 0; i < result.pageCount; ++i) {
        // Bills from earlier pages stay in the result beside the error.
        if (deadline.passed()) {
            result.error = BillDocumentError::TimeUp;
            result.detail = QStringLiteral("reading stopped after %1 s at page %2 of %3")
                                .arg(limits.maxMillis / 1000)
                                .arg(i + 1)
                                .arg(result.pageCount);
            return result;
        }
        bool readable = false;
        const QImage rendered = document->render(i, limits.dpi, pastDeadline,
                                                 QVariant::fromValue(static_cast<void*>(&deadline)), &readable);
        // A page that cannot be drawn does not fail the document; it is listed, counted from 1,
        // with those that have no bill.
        if (!readable) {
            result.pagesWithoutBill << i + 1;
            continue;
        }
        const QList<DocumentBill> bills = findBillsInImage(rendered, i + 1);
        if (bills.isEmpty())
            result.pagesWithoutBill << i + 1;
        result.bills << bills;
    }
    return result;
}

BillDocument readBillFile(const QString& path, const QByteArray& password, const BillDocumentLimits& limits)
{
    BillDocument result;
    // Asked before opening: a pipe would wait for a writer for ever.
    const QString notAFile = CanvasLimits::whyNotAFile(path);
    if (!notAFile.isEmpty()) {
        result.error = BillDocumentError::Unreadable;
        result.detail = notAFile;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = BillDocumentError::Unreadable;
        result.detail = file.errorString();
        return result;
    }
    // peek leaves the position at the start, so the read below still begins with the signature.
    if (looksLikePdf(file.peek(1024))) {
        // One byte past the bound is enough to refuse the file.
        return readPdfBills(file.read(limits.maxFileBytes + 1), password, limits);
    }
    file.close();
    ByteImage picture;
    QString reason;
    if (CanvasLimits::loadPicture(path, picture, nullptr, &reason) != CanvasLimits::PictureStatus::Ok) {
        result.error = BillDocumentError::Unreadable;
        result.detail = reason.isEmpty() ? QStringLiteral("not a picture or PDF file") : reason;
        return result;
    }
    result.pageCount = 1;
    result.isPicture = true;
    // Bills from a picture carry page 0, while those from a PDF count from 1.
    result.bills = findBillsInImage(picture.toQImage(false, false), 0);
    if (result.bills.isEmpty())
        result.pagesWithoutBill << 1;
    return result;
}
