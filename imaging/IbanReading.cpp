#include "imaging/IbanReading.h"

#include "imaging/Classifier.h"
#include "imaging/Deskew.h"
#include "imaging/Recognizer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// A line of ink that the engine misreads at its own size is read once more
// this many times larger: print of 18-20 px is at the low end of what the
// general data was trained on.
constexpr double kSmallPrintScale = 2.0;

ByteImage enlarged(const ByteImage& ink)
{
    cv::Mat m, large;
    ink.copyTo(m);
    if (m.empty())
        return ByteImage();
    cv::resize(m, large, cv::Size(), kSmallPrintScale, kSmallPrintScale, cv::INTER_LINEAR);
    cv::threshold(large, large, 127, 255, cv::THRESH_BINARY);
    return ByteImage(large, true);
}

// An IBAN is mostly digits (19 of a Swiss one's 21 characters); a line of
// ink read with fewer than this is not read again at the larger size, which
// costs four times as much.
constexpr int kMinIbanDigits = 12;

int digitCount(const QByteArray& text)
{
    return int(std::count_if(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; }));
}

int letterCount(const QByteArray& text)
{
    return int(std::count_if(text.cbegin(), text.cend(), [](char c) { return c >= 'A' && c <= 'Z'; }));
}

ScanResults ibansInLines(Recognizer& recognizer, const ByteImage& level, bool acceptInvalid, int& digits, int& letters)
{
    ScanResults items;
    for (const TextLine& line : recognizer.readTextLines(level)) {
        digits += digitCount(line.text);
        letters += letterCount(line.text);
        const QString text = QString::fromLatin1(line.text);
        IbanMatch r = searchIban(text, acceptInvalid);
        if (r.iban.isEmpty() || r.invalid) {
            const IbanMatch alike = findIbanReadAlike(text);
            if (!alike.iban.isEmpty())
                r = alike;
        }
        if (r.iban.isEmpty())
            continue;
        const QRect box = line.boxForRange(r.start, r.end);
        ScanItem item;
        item.image = ByteImage(quint16(qMax(0, box.width())), quint16(qMax(0, box.height())));
        item.x = box.left();
        item.y = box.top();
        item.kind = ScanItemKind::Iban;
        item.failed = r.invalid;
        item.text = r.iban.toLatin1();
        items.append(item);
    }
    return items;
}

// A cut half a line taller on either side of the item, from the classifier's
// output image (dark ink on white), as ink on black; empty when the image
// has no rows to add.
ByteImage tallerIbanCut(const ScanItem& s, const ByteImage& scanImage)
{
    const int margin = s.image.height / 2;
    const QRect inside = QRect(s.x, s.y - margin, s.image.width, s.image.height + 2 * margin) &
                         QRect(0, 0, scanImage.width, scanImage.height);
    if (scanImage.isEmpty() || inside.isEmpty() || inside.height() <= s.image.height)
        return ByteImage();
    ByteImage cut =
        scanImage.subImage(inside.left(), inside.top(), inside.left() + inside.width(), inside.top() + inside.height());
    cut.invert();
    return cut;
}

// The readings behind a label, best first, each made only after the ones
// before failed the check: the classifier's cut straightened, which most
// often reads right at once; its pieces, country letters and check digits
// each read with only the characters they may hold; a cut half a line taller
// on either side, straightened (a tilted line leaves the first cut, which is
// only as tall as the label's last glyph, at its far end); the first cut as
// it is, in case straightening misjudged the tilt. Each line read costs
// 20-60 ms. `text` receives the reading of the first cut, `piecesText` that
// of the pieces when they were read.
IbanMatch readIbanBehindLabel(Recognizer& recognizer, const ScanItem& s, const IbanPieces& pieces,
                              const ByteImage& scanImage, QByteArray& text, QByteArray& piecesText)
{
    double angle = 0;
    IbanMatch r = readIbanCuts(recognizer, {deskewed(s.image, kMinDeskewDeg, &angle)}, &text);
    if (!r.iban.isEmpty())
        return r;
    piecesText = readIbanPieces(recognizer, pieces);
    r = findIban(QString::fromLatin1(piecesText), false);
    if (!r.iban.isEmpty())
        return r;
    QList<ByteImage> cuts;
    const ByteImage taller = tallerIbanCut(s, scanImage);
    if (!taller.isEmpty())
        cuts << deskewed(taller, kMinDeskewDeg);
    if (std::abs(angle) >= kMinDeskewDeg)
        cuts << s.image;
    return readIbanCuts(recognizer, cuts, nullptr);
}

} // namespace

IbanMatch readIbanCuts(Recognizer& recognizer, const QList<ByteImage>& cuts, QByteArray* firstText)
{
    for (int i = 0; i < cuts.size(); ++i) {
        const QByteArray read = recognizer.readText(cuts[i], true);
        if (i == 0 && firstText)
            *firstText = read;
        const QString text = QString::fromLatin1(read);
        IbanMatch r = findIban(text, false);
        if (r.iban.isEmpty())
            r = findIbanReadAlike(text);
        if (!r.iban.isEmpty())
            return r;
    }
    return IbanMatch();
}

QByteArray readIbanPieces(Recognizer& recognizer, const IbanPieces& pieces)
{
    if (pieces.isEmpty())
        return QByteArray();
    QByteArray text = recognizer.readLetters(pieces.letters) + recognizer.readDigits(pieces.digits);
    if (!pieces.rest.isEmpty())
        text += recognizer.readText(pieces.rest, true);
    return text;
}

ScanResults ibansInText(Recognizer& recognizer, const ByteImage& ink, bool acceptInvalid)
{
    const ByteImage level = deskewed(ink, kMinDeskewDeg);
    int digits = 0, letters = 0;
    ScanResults items = ibansInLines(recognizer, level, acceptInvalid, digits, letters);
    if (letters > digits ||
        std::any_of(items.cbegin(), items.cend(), [](const ScanItem& item) { return !item.failed; }))
        return items;
    // The engine's own layout analysis can break a line of small print into
    // pieces, or misread it as a whole; each line of ink is then read on its
    // own, and a valid IBAN found so replaces the failed ones. A reading of
    // more letters than digits is words, not worth the reads.
    for (const auto& rows : textLineRows(level)) {
        ScanItem item;
        item.image = level.subImage(0, rows.first, level.width, rows.second + 1);
        QByteArray read;
        IbanMatch r = readIbanCuts(recognizer, {item.image}, &read);
        if (r.iban.isEmpty() && digitCount(read) >= kMinIbanDigits)
            r = readIbanCuts(recognizer, {enlarged(item.image)}, nullptr);
        if (r.iban.isEmpty())
            continue;
        item.y = rows.first;
        item.kind = ScanItemKind::Iban;
        item.text = r.iban.toLatin1();
        return {item};
    }
    return items;
}

ScanItem readLabelledIban(Recognizer* recognizer, const ScanItem& s, const IbanPieces& pieces,
                          const ByteImage& scanImage)
{
    IbanMatch r;
    QByteArray lastText, piecesText;
    if (recognizer)
        r = readIbanBehindLabel(*recognizer, s, pieces, scanImage, lastText, piecesText);
    if (r.iban.isEmpty()) {
        // Nothing passed its check: report what the whole cut read, as a
        // failed IBAN when it holds a candidate at all.
        r = findIban(QString::fromLatin1(lastText), true);
        const IbanMatch alike = findIbanReadAlike(QString::fromLatin1(piecesText));
        if (!alike.iban.isEmpty())
            r = alike;
    }
    ScanItem item = s;
    item.text = r.iban.isEmpty() ? lastText : r.iban.toLatin1();
    item.failed = r.iban.isEmpty() || r.invalid;
    return item;
}
