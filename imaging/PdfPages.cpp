#include "imaging/PdfPages.h"

#include "platform/InstallData.h"

#include <QLibrary>

namespace {

const char kModuleFile[] = "zettik_pdfpages.so";

// Loaded once, on the first PDF, and kept for the process's life (QLibrary
// never unloads by itself): the readers it made may outlive any one caller.
struct Module
{
    Module() : library(privateModulePath(QLatin1String(kModuleFile)))
    {
        create = reinterpret_cast<ZettikPdfPagesFactory>(library.resolve(ZETTIK_PDF_PAGES_FACTORY));
        if (!create)
            problem = QStringLiteral("the PDF reader cannot be loaded: %1").arg(library.errorString());
    }

    QLibrary library;
    ZettikPdfPagesFactory create = nullptr;
    QString problem;
};

const Module& module()
{
    static const Module loaded;
    return loaded;
}

} // namespace

std::unique_ptr<PdfPages> PdfPages::load(QString* problem)
{
    const Module& m = module();
    if (!m.create) {
        if (problem)
            *problem = m.problem;
        return nullptr;
    }
    return std::unique_ptr<PdfPages>(m.create());
}
