#include "imaging/Classifier.h"

#include "imaging/Recognizer.h"

#include <QDebug>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace {

constexpr int kCodelineGtMinGlyphs = 9;
constexpr int kCodelinePlusMinGlyphs = 27;
constexpr int kIbanLabelGlyphs = 4;
constexpr float kCodelineMinConfidence = 65.0f;
constexpr float kLabelMinConfidence = 50.0f;
constexpr float kGlyphMinAspect = 0.7f;
// Fewer boxes than this too tall for the glyphs of the median size are no
// line of larger print (a logo, a stamp, a fold).
constexpr int kMinTallGlyphs = 6;
constexpr int kMaxTallPasses = 3;
constexpr double kCannyLow = 50.0;
constexpr double kCannyHigh = 200.0;
constexpr int kHoughThreshold = 100;
constexpr int kAngleBinDeg = 30;
constexpr int kQrMinLineCount = 8;
// A box of ink at least this large on both sides (and no more than this
// oblong) may be a QR code: a finder square is seven modules, 14 px at the
// smallest module that reads.
constexpr int kQrMinSidePx = 14;
constexpr int kQrMinSideGlyphs = 2;
constexpr int kQrMaxAspect = 2;

// left of the first glyph, the smallest top, the largest right and bottom
cv::Rect unionOf(Classifier::Row::const_iterator begin, Classifier::Row::const_iterator end)
{
    if (begin == end)
        return {};
    // Taking the left edge from the first glyph relies on the row being ordered by left edge,
    // which linkGlyphs and the two extend methods keep.
    const int left = (*begin)->rect.x;
    int top = (*begin)->rect.y, right = left, bottom = top;
    for (auto it = begin; it != end; ++it) {
        top = std::min(top, (*it)->rect.y);
        right = std::max(right, (*it)->rect.x + (*it)->rect.width);
        bottom = std::max(bottom, (*it)->rect.y + (*it)->rect.height);
    }
    return {left, top, right - left, bottom - top};
}

cv::Rect unionOf(const Classifier::Row& row)
{
    return unionOf(row.begin(), row.end());
}

ByteImage cut(const cv::Mat& m, const cv::Rect& rect)
{
    // Clipping comes first because taking a matrix region that leaves the matrix throws in OpenCV.
    // A rectangle wholly outside gives an empty image, which callers have to expect.
    const cv::Rect inside = rect & cv::Rect(0, 0, m.cols, m.rows);
    if (inside.empty())
        return {};
    return ByteImage(m(inside), true);
}

// The middle value (the upper one of an even count); `values` is not empty.
int median(std::vector<int> values)
{
    // nth_element reorders its input, so the function works on its own copy. For 10, 12, 14, 20
    // the index is 2 and the result 14.
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

Classifier::Classifier(QObject* parent) : QObject(parent) {}

void Classifier::setMinSize(int width, int height)
{
    m_minWidth = width;
    m_minHeight = height;
}

void Classifier::onImage(const ByteImage& image)
{
    classify(image);
}

bool Classifier::classify(const ByteImage& input)
{
    // OpenCV reports errors by throwing, and its exceptions derive from std::exception. Items
    // found before the throw stay in m_items, so a false return does not mean that the list is
    // empty.
    try {
        return classifyImpl(input);
    } catch (const std::exception&) {
        qCritical() << "%%% ImageProcessor::classify: exception";
        return false;
    }
}

bool Classifier::classifyImpl(const ByteImage& input)
{
    m_items.clear();
    m_codelineGlyphs.clear();
    m_ibanPieces.clear();
    m_image = input;
    m_image.invert();
    if (input.isEmpty())
        return false;
    cv::Mat m;
    input.copyTo(m);

    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(m, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Rect> boxes;
    std::vector<int> widths, heights;
    for (int i = 1; i < count; ++i) {
        const cv::Rect r(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        boxes.push_back(r);
        if (r.width >= m_minWidth && r.height > m_minHeight) {
            widths.push_back(r.width);
            heights.push_back(r.height);
        }
    }
    // The QR decoders cost more over a whole canvas than reading its code
    // line does. Where ink too large for any glyph could be a code, they run
    // first, as a QR bill's payment part also carries lines of text; elsewhere
    // only when no code line or IBAN turns up.
    const bool qrFirst = widths.empty() || hasQrLikeRegion(boxes, median(heights));
    if (qrFirst && readQr())
        return true;
    if (widths.empty())
        return false;
    int medW = median(widths);
    int medH = median(heights);
    findRows(boxes, m, medW, medH);
    // Small print (a label under a code line, say) can hold more glyphs than
    // the code line and set the medians; the code line's glyphs, twice as
    // tall, were then left out as blobs. What was left out for its height
    // gets a pass of its own, sized by itself; a label's capitals can set the
    // size of the first such pass, so there are a few.
    for (int pass = 0; pass < kMaxTallPasses && m_items.isEmpty() && m_findCodeline; ++pass) {
        std::vector<int> tallHeights;
        for (const cv::Rect& r : boxes) {
            if (r.width >= m_minWidth && r.height >= 2 * medH - m_minHeight)
                tallHeights.push_back(r.height);
        }
        if (int(tallHeights.size()) < kMinTallGlyphs)
            break;
        medH = median(std::move(tallHeights));
        // The pitch follows from the width of glyphs of about that height;
        // the narrow capitals of a label would chain no glyph of the line.
        std::vector<int> tallWidths;
        for (const cv::Rect& r : boxes) {
            if (r.width >= m_minWidth && std::abs(r.height - medH) <= medH / 4)
                tallWidths.push_back(r.width);
        }
        if (!tallWidths.empty())
            medW = median(std::move(tallWidths));
        findRows(boxes, m, medW, medH);
    }

    const bool lineFound = std::any_of(m_items.cbegin(), m_items.cend(), [](const ScanItem& item) {
        return item.kind == ScanItemKind::Codeline || item.kind == ScanItemKind::Iban;
    });
    if (!qrFirst && !lineFound && readQr())
        return true;

    cv::Rect q = boxes.front();
    for (const cv::Rect& r : boxes)
        q |= r;
    cv::Mat t = m(q).clone();
    m_image = ByteImage(t, true);
    m_image.invert();
    for (ScanItem& item : m_items) {
        item.x -= q.x;
        item.y -= q.y;
        const cv::Rect clear =
            cv::Rect(item.x, item.y, item.image.width, item.image.height) & cv::Rect(0, 0, q.width, q.height);
        if (!clear.empty())
            t(clear).setTo(cv::Scalar(0));
    }

    ScanItem rest;
    rest.kind = ScanItemKind::Unknown;
    if (m_items.isEmpty()) {
        rest.kind = lineOrientationKind(t);
        rest.failed = rest.kind == ScanItemKind::QrCode;
    }
    rest.image = ByteImage(t, true);
    m_items.append(rest);
    emit sigResultsAvailable();
    return true;
}

bool Classifier::readQr()
{
    if (!m_recognizer || !m_findQr)
        return false;
    QRect rect;
    const QByteArray payload = m_recognizer->readQr(m_image, &rect);
    if (payload.isEmpty())
        return false;
    m_items.clear();
    m_codelineGlyphs.clear();
    m_ibanPieces.clear();
    m_image = m_image.subImage(rect.left(), rect.top(), rect.right(), rect.bottom());
    ScanItem item;
    item.image = m_image;
    item.kind = ScanItemKind::QrCode;
    item.text = payload;
    m_items.append(item);
    emit sigResultsAvailable();
    return true;
}

bool Classifier::hasQrLikeRegion(const std::vector<cv::Rect>& boxes, int glyphHeight)
{
    // A code's dark modules touch one another, so the code or at least its
    // finder squares come out as boxes of about square shape, far taller
    // than the print around them.
    const int side = std::max(kQrMinSidePx, kQrMinSideGlyphs * glyphHeight);
    return std::any_of(boxes.cbegin(), boxes.cend(), [side](const cv::Rect& r) {
        return r.width >= side && r.height >= side && r.width <= kQrMaxAspect * r.height &&
               r.height <= kQrMaxAspect * r.width;
    });
}

void Classifier::findRows(const std::vector<cv::Rect>& boxes, const cv::Mat& m, int medW, int medH)
{
    // With one glyph per box the accepted sizes lie evenly around the median: a median height of
    // 30 and a minimum of 12 give a limit of 48. Raising a minimum therefore also lowers the upper
    // limit. Without that setting a box may be wider, up to three median widths.
    const int maxW = m_oneGlyphPerBox ? 2 * medW - m_minWidth : 3 * medW;
    const int maxH = 2 * medH - m_minHeight;
    GlyphMap glyphs;
    for (const cv::Rect& r : boxes) {
        if (r.width <= m_minWidth || r.height <= m_minHeight || r.width >= maxW || r.height >= maxH)
            continue;
        if (m_oneGlyphPerBox && float(r.height) < kGlyphMinAspect * float(r.width))
            continue;
        GlyphNode node;
        node.rect = r;
        node.centerY = r.y + r.height / 2;
        node.left = r.x;
        // The next glyph's left edge has to lie before this x. For a glyph at 100 and a median
        // width of 20 it is 140; without one glyph per box, a box 50 wide reaches to 170.
        node.reach = m_oneGlyphPerBox ? r.x + 2 * medW : r.x + medW + std::max(r.width, medW);
        glyphs.emplace(node.centerY, node);
    }
    // Linking starts only when the map is filled, so that every glyph can be a candidate. Map
    // nodes do not move, which keeps the pointers in the chains and rows valid until this method
    // returns.
    linkGlyphs(glyphs, medW, medH);
    std::vector<Row> rows = buildRows(glyphs);
    classifyRows(rows, m);
}

void Classifier::linkGlyphs(GlyphMap& map, int medW, int medH)
{
    Q_UNUSED(medW);
    // Centres may differ by about a third of the median height: for 30, the band runs from 10
    // above to 9 below, as the upper bound is exclusive.
    const int tolerance = medH / 3;
    for (auto& entry : map) {
        GlyphNode& n = entry.second;
        GlyphNode* best = nullptr;
        const auto end = map.lower_bound(n.centerY + tolerance);
        for (auto it = map.lower_bound(n.centerY - tolerance); it != end; ++it) {
            GlyphNode& c = it->second;
            // A glyph already claimed is skipped, so chains never merge. Requiring a strictly
            // larger left edge excludes the glyph itself and makes loops impossible, which
            // buildRows needs to terminate.
            if (c.prev || c.left <= n.left || c.left >= n.reach)
                continue;
            if (!best || c.left < best->left)
                best = &c;
        }
        if (best) {
            n.next = best;
            best->prev = &n;
        }
    }
}

std::vector<Classifier::Row> Classifier::buildRows(GlyphMap& map)
{
    std::vector<Row> rows;
    for (auto& entry : map) {
        // Only a glyph without a predecessor starts a row, so each glyph lands in exactly one; an
        // unlinked glyph forms a row of its own.
        if (entry.second.prev)
            continue;
        Row row;
        for (GlyphNode* g = &entry.second; g; g = g->next)
            row.push_back(g);
        rows.push_back(row);
    }
    return rows;
}

bool Classifier::checkGlyphs(const QByteArray& expected, const cv::Mat& m, const cv::Rect& rect,
                             float minConfidence) const
{
    // Without a recognizer every check fails, so neither code lines nor IBAN labels are found.
    if (!m_recognizer)
        return false;
    const ByteImage glyph = cut(m, rect);
    return !glyph.isEmpty() && m_recognizer->checkText(expected, glyph, minConfidence);
}

// The text engine's check of one glyph costs 1.5-2 ms, ten times the
// code-line engine's reading of it; that reading settles most rows alone.
bool Classifier::checkSeparator(const QByteArray& expected, const cv::Mat& m, const cv::Rect& rect,
                                GlyphRead& read) const
{
    if (!m_recognizer)
        return false;
    const ByteImage glyph = cut(m, rect);
    if (glyph.isEmpty())
        return false;
    if (!read.done) {
        read.text = m_recognizer->readCodelineGlyph(glyph, &read.confidence);
        read.done = true;
    }
    switch (Recognizer::judgeSeparatorRead(expected, read.text, read.confidence)) {
    case Recognizer::SeparatorRead::Other:
        return false;
    case Recognizer::SeparatorRead::Sure:
        return true;
    case Recognizer::SeparatorRead::Unsure:
        break;
    }
    return m_recognizer->checkText(expected, glyph, kCodelineMinConfidence);
}

// A code line is printed with blanks between its fields, so it can fall into
// up to three chains: "<...>", "reference+" and "participant>" on the older
// five-digit slips. Once a row is known to be a code line, every chain of its
// line is joined to it, on both sides. A row ending in ">" counts the chains to
// its left towards its nine glyphs, because the participant part of those
// slips has only six; a lone row of eight still is no code line.
void Classifier::classifyRows(std::vector<Row>& rows, const cv::Mat& m)
{
    // The code line first, and rows ending in ">" before those ending in "+":
    // once a row is taken, the other chains of its line are joined to it and
    // need no check of their own, and most ">" are settled without the text
    // engine while a "+" never is. The label checks read letters with the
    // text engine, so they come last, over the rows no line took.
    std::vector<GlyphRead> lastReads(rows.size());
    for (const char* separator : {">", "+"}) {
        for (size_t r = 0; r < rows.size() && m_findCodeline; ++r) {
            if (rows[r].empty())
                continue;
            const int n = int(rows[r].size());
            const bool longEnough =
                separator[0] == '>'
                    ? n + (n < kCodelineGtMinGlyphs ? glyphsToTheLeft(rows, r) : 0) >= kCodelineGtMinGlyphs
                    : n >= kCodelinePlusMinGlyphs;
            if (longEnough && checkSeparator(separator, m, rows[r].back()->rect, lastReads[r])) {
                joinLine(rows, r);
                addCodeline(rows[r], m);
                rows[r].clear();
            }
        }
    }
    for (size_t r = 0; r < rows.size() && m_findIbanLabel; ++r) {
        const int n = int(rows[r].size());
        if (n >= kIbanLabelGlyphs &&
            checkGlyphs("AN", m, unionOf(rows[r].begin() + 2, rows[r].begin() + 4), kLabelMinConfidence) &&
            (checkGlyphs("IB", m, unionOf(rows[r].begin(), rows[r].begin() + 2), kLabelMinConfidence) ||
             checkGlyphs("IBAN", m, unionOf(rows[r].begin(), rows[r].begin() + 4), kLabelMinConfidence))) {
            addIban(rows, r, m);
            rows[r].clear();
        }
    }
}

int Classifier::glyphsToTheLeft(const std::vector<Row>& rows, size_t r) const
{
    // The joins are tried on a copy, because the row may yet turn out not to be a code line and
    // its neighbours must then remain available.
    std::vector<Row> trial = rows;
    while (extendLeft(trial, r)) {
    }
    return int(trial[r].size() - rows[r].size());
}

void Classifier::joinLine(std::vector<Row>& rows, size_t r) const
{
    while (extendLeft(rows, r)) {
    }
    while (extendRight(rows, r)) {
    }
}

bool Classifier::extendLeft(std::vector<Row>& rows, size_t r) const
{
    const GlyphNode* ref = rows[r].front();
    const int half = ref->rect.height / 2;
    int bestReach = 0;
    size_t best = rows.size();
    for (size_t o = 0; o < rows.size(); ++o) {
        if (o == r || rows[o].empty())
            continue;
        const GlyphNode* last = rows[o].back();
        if (last->centerY <= ref->centerY - half || last->centerY >= ref->centerY + half)
            continue;
        if (last->reach > 0 && last->reach <= ref->left && last->reach > bestReach) {
            bestReach = last->reach;
            best = o;
        }
    }
    if (best == rows.size())
        return false;
    rows[r].insert(rows[r].begin(), rows[best].begin(), rows[best].end());
    rows[best].clear();
    return true;
}

bool Classifier::extendRight(std::vector<Row>& rows, size_t r) const
{
    const GlyphNode* ref = rows[r].back();
    const int half = ref->rect.height / 2;
    size_t best = rows.size();
    for (size_t o = 0; o < rows.size(); ++o) {
        if (o == r || rows[o].empty())
            continue;
        const GlyphNode* first = rows[o].front();
        if (first->centerY <= ref->centerY - half || first->centerY >= ref->centerY + half)
            continue;
        if (first->left >= ref->reach && (best == rows.size() || first->left < rows[best].front()->left))
            best = o;
    }
    if (best == rows.size())
        return false;
    rows[r].insert(rows[r].end(), rows[best].begin(), rows[best].end());
    rows[best].clear();
    return true;
}

void Classifier::addCodeline(const Row& row, const cv::Mat& m)
{
    const cv::Rect rect = unionOf(row);
    ScanItem item;
    item.image = cut(m, rect);
    item.x = rect.x;
    item.y = rect.y;
    item.kind = ScanItemKind::Codeline;
    // The size before the append is the index the new item will get, so this must stay ahead of
    // m_items.append.
    std::vector<cv::Rect>& glyphs = m_codelineGlyphs[m_items.size()];
    for (const GlyphNode* g : row)
        glyphs.push_back(g->rect - rect.tl());
    m_items.append(item);
}

const std::vector<cv::Rect>& Classifier::codelineGlyphs(int index) const
{
    // A shared empty list lets the method return a reference for other items too. A reference to
    // real boxes lasts only until the next classify clears the map.
    static const std::vector<cv::Rect> none;
    const auto it = m_codelineGlyphs.find(index);
    return it == m_codelineGlyphs.end() ? none : it->second;
}

IbanPieces Classifier::ibanPieces(int index) const
{
    const auto it = m_ibanPieces.find(index);
    return it == m_ibanPieces.end() ? IbanPieces() : it->second;
}

void Classifier::addIban(std::vector<Row>& rows, size_t r, const cv::Mat& m)
{
    Row& row = rows[r];
    cv::Rect label = unionOf(row.begin(), row.begin() + kIbanLabelGlyphs);
    const cv::Rect g4 = row[kIbanLabelGlyphs - 1]->rect;
    int boxX = g4.x + g4.width + 1;
    int boxTop = g4.y;
    int boxBottom = g4.y + g4.height;
    const int h3 = g4.height / 3;

    Row ibanGlyphs(row.begin() + kIbanLabelGlyphs, row.end());
    const GlyphNode* ref = ibanGlyphs.empty() ? row[kIbanLabelGlyphs - 1] : ibanGlyphs.back();
    std::multimap<int, size_t> joined;
    for (size_t o = 0; o < rows.size(); ++o) {
        if (o == r || rows[o].empty())
            continue;
        const GlyphNode* first = rows[o].front();
        if (first->centerY <= ref->centerY - h3 || first->centerY >= ref->centerY + h3)
            continue;
        for (const GlyphNode* g : rows[o]) {
            boxTop = std::min(boxTop, g->rect.y);
            boxBottom = std::max(boxBottom, g->rect.y + g->rect.height);
        }
        if (first->left > ref->left)
            joined.emplace(first->left, o);
        else
            rows[o].clear();
    }
    for (const auto& entry : joined) {
        ibanGlyphs.insert(ibanGlyphs.end(), rows[entry.second].begin(), rows[entry.second].end());
        rows[entry.second].clear();
    }
    if (!ibanGlyphs.empty()) {
        boxX = ibanGlyphs.front()->left;
        label.width = boxX - label.x;
    }
    const cv::Rect box(boxX, boxTop, m.cols - boxX - 1, boxBottom - boxTop);

    ScanItem iban;
    iban.image = cut(m, box);
    iban.x = box.x;
    iban.y = box.y;
    iban.kind = ScanItemKind::Iban;
    if (ibanGlyphs.size() > 3) {
        const cv::Rect letters = unionOf(ibanGlyphs.begin(), ibanGlyphs.begin() + 2);
        const cv::Rect digits = unionOf(ibanGlyphs.begin() + 2, ibanGlyphs.begin() + 4);
        const int restLeft = digits.x + digits.width;
        const cv::Rect rest(restLeft, box.y, box.x + box.width - restLeft, box.height);
        m_ibanPieces[m_items.size()] = IbanPieces{cut(m, letters), cut(m, digits), cut(m, rest)};
    }
    m_items.append(iban);

    ScanItem labelItem;
    labelItem.image = cut(m, label);
    labelItem.x = label.x;
    labelItem.y = label.y;
    labelItem.kind = ScanItemKind::IbanLabel;
    m_items.append(labelItem);
}

ScanItemKind Classifier::lineOrientationKind(const cv::Mat& t)
{
    cv::Mat edges;
    cv::Canny(t, edges, kCannyLow, kCannyHigh, 3);
    std::vector<cv::Vec2f> lines;
    cv::HoughLines(edges, lines, 1, CV_PI / 180, kHoughThreshold, 0, 0, 0, CV_PI);

    const int binCount = 180 / kAngleBinDeg;
    std::vector<int> bins(binCount, 0);
    for (const cv::Vec2f& l : lines) {
        int bin = int(std::lround(l[1] * 180 / CV_PI / kAngleBinDeg));
        if (bin >= binCount)
            bin = 0;
        ++bins[bin];
    }
    std::vector<std::pair<int, int>> pairs; // count, angle in degrees
    for (int b = 0; b < binCount; ++b) {
        if (bins[b] > 0)
            pairs.emplace_back(bins[b], b * kAngleBinDeg);
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (pairs.empty())
        return ScanItemKind::Unknown;
    if (pairs.size() == 1 || pairs[0].first > 3 * pairs[1].first)
        return pairs[0].second == 90 ? ScanItemKind::Text : ScanItemKind::Unknown;
    if (pairs.size() >= 3 && pairs[2].first * 6 >= pairs[0].first)
        return ScanItemKind::Unknown;
    if (pairs[0].first > kQrMinLineCount && std::abs(pairs[0].first - pairs[1].first) < 0.7 * pairs[0].first &&
        std::abs(pairs[0].second - pairs[1].second) == 90)
        return ScanItemKind::QrCode;
    return ScanItemKind::Unknown;
}
