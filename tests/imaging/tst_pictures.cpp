// Pictures far larger than a sweep (whole pages, phone photos) played through
// the zettik-scan command, as `zettik FILE` plays them: device playback, the
// processor thread and the choice of the reported item. The pictures are
// drawn here, so no large binary sits in the repository.

#include "support/ZettikScanRun.h"

#include <QPainter>
#include <QtTest>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <cmath>

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kA4WidthMm = 210;
constexpr double kA4HeightMm = 297;
// A QR bill's payment part fills the bottom of its page: receipt on the left,
// the code 46 mm square in the payment part, its details to the right.
constexpr double kPaymentPartHeightMm = 105;
constexpr double kReceiptWidthMm = 62;
constexpr double kQrSideMm = 46;
// 5 mm right of the receipt's edge at 62. The code ends at 67 + 46 = 113 mm, which leaves 5 mm of
// white before the details at 118.
constexpr double kQrLeftMm = 67;
constexpr double kQrBelowTopMm = 17;
constexpr double kCrossMm = 7;
constexpr double kDetailsLeftMm = 118;
constexpr double kTextMm = 3.5;
// Code lines are printed ten characters to the inch.
constexpr double kCodelineEmMm = 4.2;
constexpr double kSlipWidthMm = 210;
constexpr double kSlipHeightMm = 106;
// The phone photo: 4000 x 3000 pixels with the slip across most of it.
constexpr int kPhotoWidthPx = 4000;
constexpr int kPhotoHeightPx = 3000;
// The slip is first drawn at 210 * 8 = 1680 by 106 * 8 = 848 pixels. Scaled by 2.2 it is 3696 by
// 1865, which still fits the photo after a turn of 1.5 degrees.
constexpr double kSlipPxPerMm = 8;
constexpr int kDeskGrey = 110;
constexpr int kPaperGrey = 245;
constexpr int kNoiseGreys = 12;

// qrBillPage prints the same number in groups of four among the details, so a change here has to
// be made there too.
const QByteArray kCreditorIban = "CH4431999123000889012";

// The suffix of the name picks the format: .png keeps the pixels exactly, .jpg adds compression
// losses. A failed save gives an empty path, which initTestCase checks before it starts the
// command.
QString writeImage(const QTemporaryDir& dir, const QString& name, const QImage& image)
{
    const QString path = dir.filePath(name);
    return image.save(path) ? path : QString();
}

// A Swiss QR-bill payload, structured addresses, lines ended by CR LF.
QByteArray qrBillPayload(int variant)
{
    // Fields are told apart by their position, so the empty entries have to stay. The variant
    // changes the amount, 1 giving 101.50, so that the text of one picture cannot pass for that of
    // another.
    const QByteArrayList lines{"SPC",
                               "0200",
                               "1",
                               kCreditorIban,
                               "S",
                               "Robert Schneider AG",
                               "Rue du Lac",
                               "1268",
                               "2501",
                               "Biel",
                               "CH",
                               "",
                               "",
                               "",
                               "",
                               "",
                               "",
                               "",
                               QByteArray::number(100 + variant) + ".50",
                               "CHF",
                               "S",
                               "Pia-Maria Rutschmann-Schnyder",
                               "Grosse Marktgasse",
                               "28",
                               "9400",
                               "Rorschach",
                               "CH",
                               "QRR",
                               "210000000003139471430009017",
                               "Rechnung Nr. 3139 f\xc3\xbcr Gartenarbeiten",
                               "EPD"};
    // No line end follows the last field. The comparison in picturesAreRead drops blanks but not
    // CR or LF, so these line ends have to come back from the command unchanged.
    return lines.join("\r\n");
}

// Draws on an image in millimetres from its top left corner. The image belongs to the caller and
// must outlive the page, whose painter stays open on it until the page is destroyed.
class Page
{
public:
    Page(QImage& image, double pxPerMm) : m_painter(&image), m_pxPerMm(pxPerMm) { m_painter.setPen(Qt::black); }

    int px(double mm) const { return int(std::lround(mm * m_pxPerMm)); }

    // drawText takes the baseline, not the top of the letters, hence the added size: text of 4 mm
    // at 10 mm has its baseline at 14 mm, and descenders reach below that.
    void text(double leftMm, double topMm, const QString& text, const QString& family = "DejaVu Sans",
              double sizeMm = kTextMm)
    {
        setFont(family, sizeMm);
        m_painter.drawText(QPointF(px(leftMm), px(topMm + sizeMm)), text);
    }

    void textEndingAt(double rightMm, double topMm, const QString& text, const QString& family, double sizeMm)
    {
        // The font has to be set before the width is measured, because fontMetrics answers for the
        // painter's current font.
        setFont(family, sizeMm);
        const double width = m_painter.fontMetrics().horizontalAdvance(text);
        m_painter.drawText(QPointF(px(rightMm) - width, px(topMm + sizeMm)), text);
    }

    void line(double x1Mm, double y1Mm, double x2Mm, double y2Mm)
    {
        m_painter.drawLine(QPointF(px(x1Mm), px(y1Mm)), QPointF(px(x2Mm), px(y2Mm)));
    }

    // The code with the Swiss cross over its centre, as printed on the bills.
    void qrBill(const QByteArray& payload, double leftMm, double topMm)
    {
        // With no margin and a requested size of 0 x 0 the matrix has one cell per module, so its
        // width is the module count that the next step divides by.
        const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                          .setEncoding(ZXing::CharacterSet::UTF8)
                                          .setEccLevel(4)
                                          .setMargin(0)
                                          .encode(payload.toStdString(), 0, 0);
        const double module = kQrSideMm / bits.width();
        for (int y = 0; y < bits.height(); ++y)
            for (int x = 0; x < bits.width(); ++x) {
                if (bits.get(x, y))
                    fillMm(leftMm + x * module, topMm + y * module, module, module, Qt::black);
            }
        // The cross goes on after the modules, each layer over the one before: a white square of 7
        // mm, a black one of 6 mm, then two white bars. It hides about 2 % of the code's area,
        // which the error correction has to make good.
        const double cx = leftMm + kQrSideMm / 2;
        const double cy = topMm + kQrSideMm / 2;
        fillMm(cx - kCrossMm / 2, cy - kCrossMm / 2, kCrossMm, kCrossMm, Qt::white);
        fillMm(cx - kCrossMm / 2 + 0.5, cy - kCrossMm / 2 + 0.5, kCrossMm - 1, kCrossMm - 1, Qt::black);
        fillMm(cx - 0.7, cy - 2.2, 1.4, 4.4, Qt::white);
        fillMm(cx - 2.2, cy - 0.7, 4.4, 1.4, Qt::white);
    }

private:
    void setFont(const QString& family, double sizeMm)
    {
        QFont font(family);
        // setPixelSize needs a size above 0, so a text too small for the resolution still gets one
        // pixel.
        font.setPixelSize(std::max(1, px(sizeMm)));
        m_painter.setFont(font);
    }

    // Both edges are rounded as positions and the width is their difference, so neighbouring
    // modules meet instead of adding up rounding errors. With 73 modules at 150 dpi a module is
    // 3.7 pixels, drawn 3 or 4 wide.
    void fillMm(double leftMm, double topMm, double widthMm, double heightMm, const QColor& colour)
    {
        const int left = px(leftMm);
        const int top = px(topMm);
        m_painter.fillRect(left, top, px(leftMm + widthMm) - left, px(topMm + heightMm) - top, colour);
    }

    QPainter m_painter;
    double m_pxPerMm;
};

// A letter with its QR bill, at `dpi` as a flatbed scanner delivers it.
QImage qrBillPage(int dpi, const QByteArray& payload)
{
    // 150 dpi gives 5.91 pixels per mm and a page of 1240 x 1754 pixels; 300 dpi gives 2480 x
    // 3508.
    const double pxPerMm = dpi / kMmPerInch;
    QImage image(int(std::lround(kA4WidthMm * pxPerMm)), int(std::lround(kA4HeightMm * pxPerMm)),
                 QImage::Format_Grayscale8);
    image.fill(Qt::white);
    Page page(image, pxPerMm);
    page.text(20, 30, "Robert Schneider AG, Rue du Lac 1268, 2501 Biel");
    page.text(20, 50, QString::fromUtf8("Rechnung Nr. 3139 für Gartenarbeiten"));
    for (int i = 0; i < 12; ++i)
        page.text(20, 65 + i * 7,
                  QString("Position %1   Rasen m\u00e4hen, Hecke schneiden   %2.00").arg(i + 1).arg(20 + i));
    // 297 - 105 = 192 mm. The twelfth position above starts at 65 + 11 * 7 = 142 mm, so the
    // letter's text stays clear of the payment part.
    const double top = kA4HeightMm - kPaymentPartHeightMm;
    page.line(0, top, kA4WidthMm, top);
    page.line(kReceiptWidthMm, top, kReceiptWidthMm, kA4HeightMm);
    page.text(5, top + 5, "Empfangsschein", "DejaVu Sans", 4);
    page.text(kQrLeftMm, top + 5, "Zahlteil", "DejaVu Sans", 4);
    page.qrBill(payload, kQrLeftMm, top + kQrBelowTopMm);
    // The details repeat the IBAN in print: a reader that misses the code
    // must not pass off the printed IBAN as the bill.
    const QStringList details{"Konto / Zahlbar an",
                              "CH44 3199 9123 0008 8901 2",
                              "Robert Schneider AG",
                              "Rue du Lac 1268",
                              "2501 Biel",
                              "",
                              "Referenz",
                              "21 00000 00003 13947 14300 09017"};
    for (int i = 0; i < details.size(); ++i)
        page.text(kDetailsLeftMm, top + 5 + i * 5, details.at(i));
    return image;
}

// Print and paper of a camera's or a cheap scanner's contrast, light
// falling from one side and a grain of sensor noise over a grey picture; the
// same noise every run.
void lightUnevenly(QImage& image, double darkestShare)
{
    // Black becomes 30 and white 30 + 200 = 230 before the light is applied. Pixels are changed in
    // place as single bytes, so the image must be Format_Grayscale8.
    constexpr int kInkGrey = 30;
    constexpr int kWhiteGrey = 230;
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Unsigned arithmetic wraps on overflow, which this generator relies on. The noise is
            // taken from the upper 16 bits, as the low bits of such a sequence repeat after few
            // steps; it runs from -6 to 5.
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % kNoiseGreys) - kNoiseGreys / 2;
            // The left edge gets darkestShare of the light and the right edge nearly all of it.
            // With 0.2, white paper is 46 on the left and close to 230 on the right.
            const double light = darkestShare + (1 - darkestShare) * x / image.width();
            const int grey = kInkGrey + row[x] * (kWhiteGrey - kInkGrey) / 255;
            row[x] = uchar(qBound(0, int(grey * light) + noise, 255));
        }
    }
}

// An optics' softness: each pixel the mean of its 3 x 3 neighbourhood.
QImage softened(const QImage& image)
{
    // Sums are read from the untouched input, since averaging in place would mix in pixels already
    // softened. The copy also supplies the outermost rows and columns, which the loops skip for
    // want of neighbours.
    QImage out = image.copy();
    for (int y = 1; y + 1 < image.height(); ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 1; x + 1 < image.width(); ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const uchar* in = image.constScanLine(y + dy);
                sum += in[x - 1] + in[x] + in[x + 1];
            }
            row[x] = uchar(sum / 9);
        }
    }
    return out;
}

// Turns the image about its centre on a canvas of the given size. What reaches past the canvas is
// cut off, and what the image leaves free shows the background grey.
QImage turned(const QImage& image, double degrees, int width, int height, int background)
{
    QImage out(width, height, QImage::Format_Grayscale8);
    out.fill(QColor(background, background, background));
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The order matters: the origin moves to the middle of the canvas, the axes turn there, and
    // the image is drawn centred on that origin. Turning first would swing the picture away from
    // the middle.
    painter.translate(width / 2.0, height / 2.0);
    painter.rotate(degrees);
    painter.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
    return out;
}

// A page photographed out of focus, tilted and lit from one side.
QImage unevenlyLitPage(int dpi, const QByteArray& payload, double tiltDeg)
{
    // The canvas keeps the size of the flat page, so the tilt cuts its corners. The background of
    // 255 equals the paper, so no page edge shows.
    const QImage flat = qrBillPage(dpi, payload);
    QImage page = softened(softened(turned(flat, tiltDeg, flat.width(), flat.height(), 255)));
    // Noise comes after the two softening passes, which would otherwise average most of it away.
    lightUnevenly(page, 0.2);
    return page;
}

// A payment slip with its code line at the bottom right, photographed with
// a phone on a desk: scaled up from the print, slightly turned.
QImage photographedSlip(const QString& codeline, double tiltDeg, double scale)
{
    QImage slip(int(kSlipWidthMm * kSlipPxPerMm), int(kSlipHeightMm * kSlipPxPerMm), QImage::Format_Grayscale8);
    slip.fill(QColor(kPaperGrey, kPaperGrey, kPaperGrey));
    {
        // The inner block closes the painter before the slip is scaled.
        Page page(slip, kSlipPxPerMm);
        page.line(2, 2, kSlipWidthMm - 2, 2);
        page.line(2, kSlipHeightMm - 2, kSlipWidthMm - 2, kSlipHeightMm - 2);
        const QStringList lines{"Empfangsschein", QString::fromUtf8("Einzahlung für"), "Muster AG",
                                QString::fromUtf8("8001 Zürich"), "Konto 01-12345-6"};
        for (int i = 0; i < lines.size(); ++i)
            page.text(5, 5 + i * 6, lines.at(i), "DejaVu Sans", 3);
        // Qt quietly substitutes another font if "OCR B" is not installed, and the line would then
        // have other letter shapes.
        page.textEndingAt(kSlipWidthMm - 6, kSlipHeightMm - 14, codeline, "OCR B", kCodelineEmMm);
    }
    const QImage print = slip.scaled(int(slip.width() * scale), int(slip.height() * scale), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
    QImage photo = turned(print, tiltDeg, kPhotoWidthPx, kPhotoHeightPx, kDeskGrey);
    // With 0.8 the paper goes from 245 to 222, and to 177 at the left edge; the desk goes from 110
    // to 116, and to 92 there.
    lightUnevenly(photo, 0.8);
    return photo;
}

// One drawn picture and what the command must report for it. The file path is also the key to its
// line in m_lines.
struct Picture
{
    QString name;
    QString file;
    QString resultName;
    QString text;
};

} // namespace

// initTestCase draws the pictures and runs the command; QtTest calls it before the data function
// and the test, which just read the two members it filled.
class TestPictures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void picturesAreRead_data();
    void picturesAreRead();

private:
    // Deletes the pictures when the test object goes, so they exist for as long as the command may
    // read them.
    QTemporaryDir m_dir;
    QList<Picture> m_pictures;
    QHash<QString, QJsonObject> m_lines; // by file
};

// One run of the command over every picture (each start loads the OCR data).
void TestPictures::initTestCase()
{
    QVERIFY(m_dir.isValid());
    int variant = 0;
    for (int dpi : {150, 200, 260, 300}) {
        const QByteArray payload = qrBillPayload(++variant);
        m_pictures << Picture{QString("QR bill on an A4 page at %1 dpi").arg(dpi),
                              writeImage(m_dir, QString("page-%1.png").arg(dpi), qrBillPage(dpi, payload)),
                              "QrCodeSucc", QString::fromUtf8(payload)};
    }
    for (int dpi : {150, 300}) {
        const QByteArray payload = qrBillPayload(++variant);
        m_pictures << Picture{QString("QR bill on an A4 page at %1 dpi, tilted and lit from one side").arg(dpi),
                              writeImage(m_dir, QString("lit-%1.jpg").arg(dpi), unevenlyLitPage(dpi, payload, 3)),
                              "QrCodeSucc", QString::fromUtf8(payload)};
    }
    const struct
    {
        const char* name;
        const char* codeline;
        double tiltDeg;
        double scale;
    } slips[] = {
        {"code line in a photographed slip", "042>3286012904047964+ 806972512>", 1.5, 2.2},
        {"long code line in a photographed slip, turned the other way",
         "0100000061879>021832200238786391106533560+ 609333692>", -2.0, 2.0},
    };
    // Files are numbered by the pictures already listed, here 6 and 7, which keeps their names
    // distinct.
    for (const auto& slip : slips) {
        m_pictures << Picture{slip.name,
                              writeImage(m_dir, QString("slip-%1.jpg").arg(m_pictures.size()),
                                         photographedSlip(slip.codeline, slip.tiltDeg, slip.scale)),
                              "CodelineSucc", QString(slip.codeline)};
    }
    QStringList files;
    for (const Picture& picture : m_pictures) {
        QVERIFY2(!picture.file.isEmpty(), qPrintable(picture.name));
        files << picture.file;
    }
    const ZettikScanRun run = zettikScan(files);
    QCOMPARE(run.lines.size(), files.size());
    // Lines are found again by file name, so the command has to report each path exactly as it was
    // passed.
    for (const QJsonObject& line : run.lines)
        m_lines.insert(line.value("file").toString(), line);
}

void TestPictures::picturesAreRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("resultName");
    QTest::addColumn<QString>("text");
    for (const Picture& picture : m_pictures)
        QTest::newRow(qPrintable(picture.name)) << picture.file << picture.resultName << picture.text;
}

void TestPictures::picturesAreRead()
{
    QFETCH(QString, file);
    QFETCH(QString, resultName);
    QFETCH(QString, text);
    // A file without a line gives an empty object, which has no errors but fails the comparison of
    // the result name.
    const QJsonObject line = m_lines.value(file);
    QVERIFY2(!line.contains("errors"), QJsonDocument(line).toJson().constData());
    QCOMPARE(line.value("resultName").toString(), resultName);
    // Blanks are dropped on both sides, so the space after the "+" of a code line may be reported
    // or not.
    QCOMPARE(line.value("text").toString().remove(' '), QString(text).remove(' '));
}

// Drawing text with QPainter needs a GUI application object for the fonts, which the guiless main
// does not create.
QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
