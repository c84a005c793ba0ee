#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QRect>
#include <QString>

// Payment bills in a file the user opened instead of scanning: PDF invoices,
// whose payment part is drawn on a page, and pictures of bills. Everything
// here reads outside input; the bounds below keep a hostile file from taking
// the machine with it.

// One QR code of a payment (a Swiss QR bill or a SEPA credit transfer).
struct DocumentBill
{
    // What is typed for it, as for a scan: 1 a QR code, 2 a code line, 3 an IBAN.
    int resultCode = 1;
    int page = 0;       // 1-based page of a PDF; 0 for a picture
    QByteArray payload; // the code's bytes as stored
    QString text;       // the payload decoded in its character set
    QRect rect;         // where the code lies on the page as rendered
    QImage paymentPart; // the page around the code, small, for the user to recognise the bill
    QString creditor;   // empty where the payload has no such field
    QString amount;
    QString currency;
    QString reference;
};

struct BillDocumentLimits
{
    qint64 maxFileBytes = qint64{64} * 1024 * 1024;
    int maxPages = 500;
    // The longest page side a document may have; A0 is 1189 mm.
    double maxPageSideMm = 1500.0;
    // Enough for the densest bill codes: a version-13 code printed at its
    // smallest size reads at 200 dpi and not at 150.
    double dpi = 200.0;
    int maxMillis = 60000;
};

enum class BillDocumentError {
    None = 0,
    Unreadable,    // the file cannot be opened or is too large
    Damaged,       // not a PDF, or one that poppler cannot parse
    NeedsPassword, // encrypted; no password given
    WrongPassword,
    TooManyPages,
    PageTooLarge,
    TimeUp, // the pages read so far are kept
};

struct BillDocument
{
    BillDocumentError error = BillDocumentError::None;
    QString detail; // English, for the log and the command line; the window words its own
    int pageCount = 0;
    bool isPicture = false; // a picture file, read as one page
    QList<DocumentBill> bills;
    QList<int> pagesWithoutBill;
};

// Reads every page of a PDF (given as its bytes) and finds every bill on it.
BillDocument readPdfBills(const QByteArray& pdf, const QByteArray& password = {},
                          const BillDocumentLimits& limits = {});

// The same for a file: a PDF by its content, anything else as a picture
// (within the picture budget) whose payment codes are read.
BillDocument readBillFile(const QString& path, const QByteArray& password = {}, const BillDocumentLimits& limits = {});

// Every payment code in a grey picture, decoded and summarised; `page` is
// copied into each bill.
QList<DocumentBill> findBillsInImage(const QImage& picture, int page);

// A bill from a code's payload: decoded and summarised, without place or
// picture. `isPayment` tells whether the payload is a bill at all.
DocumentBill billFromPayload(const QByteArray& payload, int page, bool* isPayment = nullptr);

// True when the bytes start like a PDF file.
bool looksLikePdf(const QByteArray& head);
Q_DECLARE_METATYPE(BillDocument)
