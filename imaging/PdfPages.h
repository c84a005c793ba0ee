#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <memory>

// A PDF document's pages as pictures. The PDF library and the dozen
// libraries it pulls in live in a module of their own that a program loads
// when it reads its first PDF: the tray program, which may never read one,
// neither maps them at start nor keeps their pages resident.
class PdfPages
{
public:
    enum class Opened { Ok, Damaged, Locked };
    // Asked while a page is drawn; true stops the drawing.
    using AbortCheck = bool (*)(const QVariant& closure);

    virtual ~PdfPages() = default;
    virtual Opened open(const QByteArray& pdf, const QByteArray& password) = 0;
    virtual int pageCount() const = 0;
    // In points; empty for a page that cannot be read.
    virtual QSizeF pageSize(int page) const = 0;
    // Drawn with antialiasing at `dpi`; null for a page that cannot be read
    // (`*readable` false) or whose drawing was stopped.
    virtual QImage render(int page, double dpi, AbortCheck abort, const QVariant& closure, bool* readable) = 0;

    // A reader from the module; null, with the reason in `problem`, when the
    // module cannot be loaded.
    static std::unique_ptr<PdfPages> load(QString* problem);
};

// The module's one entry point.
extern "C" {
using ZettikPdfPagesFactory = PdfPages* (*)();
}
#define ZETTIK_PDF_PAGES_FACTORY "zettikCreatePdfPages"
