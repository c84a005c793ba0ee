// Time per page from a PDF invoice to its payment payloads, ours against the
// pdftoppm command-line tool followed by zxing-cpp on the same files and at
// the same resolutions. Wall time: the peer runs in a process of its own.
#include "BenchClock.h"
#include "imaging/BillDocument.h"
#include "ui/BillFileWindow.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRepeats = 5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// pdftoppm draws every page into PNG files; zxing-cpp reads each with its
// default (hybrid) binarizer. Returns the payloads found.
int peerRead(const QString& pdf, int dpi, const QString& work)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QProcess tool;
    tool.start("pdftoppm", {"-r", QString::number(dpi), "-gray", "-png", pdf, work + "/page"});
    tool.waitForFinished(-1);
    int found = 0;
    for (const QString& name : QDir(work).entryList({"*.png"}, QDir::Files, QDir::Name)) {
        const QImage image = QImage(work + '/' + name).convertToFormat(QImage::Format_Grayscale8);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                    int(image.bytesPerLine()));
        for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints))
            found += r.isValid() ? 1 : 0;
    }
    return found;
}

} // namespace

// "Eintippen" to the payload handed to the script, through the real window:
// the window hides and gives the focus back first. Offscreen, so this is the
// window's own waiting; the first key then follows within a few milliseconds
// (bench_keyboard_backends).
void typeInLatency(const QString& pdf)
{
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) {
        BillFileWindow window(Language::German);
        QSignalSpy read(&window, &BillFileWindow::sigRead);
        QSignalSpy typed(&window, &BillFileWindow::sigTypeResult);
        window.openFile(pdf);
        if (!read.wait(30000) || window.list()->count() == 0)
            return;
        const double start = bench::wallMs();
        window.typeButton()->click();
        if (!typed.wait(10000))
            return;
        times.push_back(bench::wallMs() - start);
    }
    std::printf("\"Eintippen\" to the payload handed to the script: %.0f ms (median of %d)\n", median(times), kRepeats);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: bench_pdf_bills FOLDER-WITH-PDF-FILES\n"
                             "  (node tests/support/make-bill-pdfs.mjs FOLDER writes a set)\n");
        return 2;
    }
    QTemporaryDir work;
    std::printf("%-24s %5s %4s | %12s %6s | %12s %6s\n", "file", "pages", "dpi", "ours ms/page", "bills",
                "peer ms/page", "codes");
    for (const QString& name : QDir(folder).entryList({"*.pdf"}, QDir::Files, QDir::Name)) {
        const QString path = folder + '/' + name;
        if (name.startsWith("many-") || name.startsWith("huge-") || name.startsWith("password"))
            continue; // refused at once, or locked: nothing to time per page
        for (int dpi : {150, 200}) {
            BillDocumentLimits limits;
            limits.dpi = dpi;
            std::vector<double> ours;
            std::vector<double> peer;
            BillDocument document;
            int codes = 0;
            for (int i = 0; i < kRepeats; ++i) {
                double start = bench::wallMs();
                document = readBillFile(path, QByteArray(), limits);
                ours.push_back(bench::wallMs() - start);
                start = bench::wallMs();
                codes = peerRead(path, dpi, work.path() + "/pages");
                peer.push_back(bench::wallMs() - start);
            }
            const int pages = std::max(1, document.pageCount);
            std::printf("%-24s %5d %4d | %12.1f %6d | %12.1f %6d\n", qPrintable(name), document.pageCount, dpi,
                        median(ours) / pages, int(document.bills.size()), median(peer) / pages, codes);
        }
    }
    typeInLatency(folder + "/invoice.pdf");
    return 0;
}
