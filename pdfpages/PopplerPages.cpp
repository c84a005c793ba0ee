#include "imaging/PdfPages.h"

#include <poppler/qt5/poppler-qt5.h>

namespace {

class PopplerPages : public PdfPages
{
public:
    Opened open(const QByteArray& pdf, const QByteArray& password) override
    {
        m_document.reset(Poppler::Document::loadFromData(pdf, password, password));
        if (!m_document)
            return Opened::Damaged;
        if (m_document->isLocked())
            return Opened::Locked;
        m_document->setRenderHint(Poppler::Document::Antialiasing);
        m_document->setRenderHint(Poppler::Document::TextAntialiasing);
        return Opened::Ok;
    }

    int pageCount() const override { return m_document ? m_document->numPages() : 0; }

    QSizeF pageSize(int page) const override
    {
        const std::unique_ptr<Poppler::Page> p(m_document ? m_document->page(page) : nullptr);
        return p ? p->pageSizeF() : QSizeF();
    }

    QImage render(int page, double dpi, AbortCheck abort, const QVariant& closure, bool* readable) override
    {
        const std::unique_ptr<Poppler::Page> p(m_document ? m_document->page(page) : nullptr);
        *readable = p != nullptr;
        if (!p)
            return QImage();
        return p->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr, abort, closure);
    }

private:
    std::unique_ptr<Poppler::Document> m_document;
};

} // namespace

extern "C" __attribute__((visibility("default"))) PdfPages* zettikCreatePdfPages()
{
    return new PopplerPages;
}
