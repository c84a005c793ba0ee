// Accuracy and speed of the recognizer on generated material:
//   bench_recognition <code-line folder> <QR-bill folder>
// The folders come from tools/train-codeline/render.py (lines.tsv) and
// bench/recognition/make_qr_bills.py (qr.tsv); bench/recognition/run.sh makes
// both and runs this.

#include "bench/BenchClock.h"
#include "imaging/Recognizer.h"
#include "imaging/ZxingAdapter.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QRect>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One row of lines.tsv. Box i belongs to character i of the text once its blanks are removed, so
// there must not be more boxes than such characters.
struct Line
{
    QString file;
    QByteArray text;
    QByteArray level;
    QList<QRect> glyphs;
};

// Sums for one reader at one level. Errors are summed over the lines and divided by all true
// characters at printing, so long lines weigh more than short ones.
struct Tally
{
    int lines = 0;
    int exact = 0;
    long errors = 0;
    long chars = 0;
    std::vector<double> ms;

    void add(const QByteArray& truth, const QByteArray& read, double elapsedMs)
    {
        ++lines;
        exact += truth == read;
        errors += editDistance(truth, read);
        chars += truth.size();
        ms.push_back(elapsedMs);
    }

    // Levenshtein distance that keeps a single row of the table. After round i, row[j] is the cost
    // of turning the first i bytes of a into the first j bytes of b. For "12" and "13" the row
    // goes from 0 1 2 to 1 0 1 to 2 1 1, and the result is 1.
    static int editDistance(const QByteArray& a, const QByteArray& b)
    {
        std::vector<int> row(size_t(b.size()) + 1);
        for (int j = 0; j <= b.size(); ++j)
            row[size_t(j)] = j;
        for (int i = 1; i <= a.size(); ++i) {
            // Holds the previous round's value at j - 1, which the inner loop has already
            // overwritten in the row when it needs it for a substitution.
            int diagonal = row[0];
            row[0] = i;
            for (int j = 1; j <= b.size(); ++j) {
                const int above = row[size_t(j)];
                row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] != b[j - 1])});
                diagonal = above;
            }
        }
        return row[size_t(b.size())];
    }
};

// Works on a copy, since nth_element reorders it. An even count gives the upper of the two middle
// values, an empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Applied to the truth and to the readings alike, so that spacing and a trailing line break do not
// count as errors.
QByteArray withoutBlanks(QByteArray text)
{
    return text.replace(' ', "").replace('\n', "");
}

QList<QByteArray> tsvRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return {};
    }
    QList<QByteArray> rows = file.readAll().split('\n');
    // Drops blank rows, among them the empty piece that split leaves after a final line break.
    rows.removeAll(QByteArray());
    return rows;
}

// Rows with fewer than four columns are skipped, and an unreadable list gives no lines at all, so
// the benchmark then prints empty results instead of stopping.
QList<Line> loadLines(const QString& dir)
{
    QList<Line> lines;
    for (const QByteArray& row : tsvRows(dir + "/lines.tsv")) {
        const QList<QByteArray> cols = row.split('\t');
        if (cols.size() < 4)
            continue;
        Line line{dir + "/" + QString::fromLatin1(cols[0]), cols[1], cols[2], {}};
        for (const QByteArray& box : cols[3].split(' ')) {
            const QList<QByteArray> v = box.split(',');
            // The list gives right and bottom as exclusive edges, while a QRect made from two
            // points includes both. A box 10,5,30,45 is therefore stored with right 29 and bottom
            // 44, 20 wide and 40 high. An empty column splits into one empty piece, which the size
            // check drops.
            if (v.size() == 4)
                line.glyphs << QRect(QPoint(v[0].toInt(), v[1].toInt()), QPoint(v[2].toInt() - 1, v[3].toInt() - 1));
        }
        lines << line;
    }
    return lines;
}

// The two divisions are guarded, so a tally without lines or characters prints 0. The character
// error rate can exceed 100 % when a reader returns many extra characters.
void printTally(const char* reader, const QByteArray& level, const Tally& t, const char* unit)
{
    std::printf("%-28s %-9s %5d lines  exact %6.2f %%  CER %6.3f %%  median %6.2f ms CPU %s\n", reader,
                level.constData(), t.lines, t.lines ? 100.0 * t.exact / t.lines : 0.0,
                t.chars ? 100.0 * t.errors / t.chars : 0.0, median(t.ms), unit);
}

using bench::threadCpuMs;

// The processor time of the reading thread: on a shared, loaded machine the
// wall time mostly measures the other processes.
template <typename Read> double timed(Read read, QByteArray* out)
{
    const double start = threadCpuMs();
    *out = read();
    return threadCpuMs() - start;
}

// Reads each line image in three ways and tallies them apart: the whole line, each glyph crop by
// itself, and the whole line again with the last argument of readCodeline set. Each result counts
// under the line's own level and under "all". Images that do not load are left out of every tally.
void benchCodelines(Recognizer& recognizer, const QList<Line>& lines)
{
    QMap<QByteArray, Tally> whole, glyphs, general;
    QMap<QByteArray, std::pair<int, int>> separatorGate; // level -> (passed, tried)
    for (const Line& line : lines) {
        ByteImage image;
        if (!image.load(line.file))
            continue;
        const QByteArray truth = withoutBlanks(line.text);
        QByteArray read;
        double ms = timed([&] { return withoutBlanks(recognizer.readCodeline(image, true, false)); }, &read);
        whole[line.level].add(truth, read, ms);
        whole["all"].add(truth, read, ms);

        QByteArray perGlyph;
        std::vector<double> glyphMs;
        for (int i = 0; i < line.glyphs.size(); ++i) {
            const QRect& r = line.glyphs.at(i);
            // Adding 1 restores the exclusive edges of the list, 29 back to 30 in the example
            // above.
            const ByteImage glyph = image.subImage(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
            QByteArray one;
            glyphMs.push_back(timed([&] { return recognizer.readCodelineGlyph(glyph); }, &one));
            // A glyph may come back as nothing or as several characters; the edit distance copes
            // with both, as it does not compare by position.
            perGlyph += one;
            const char expected = truth.at(i);
            // The crop is known to show this separator, so the gate counts how often checkText
            // accepts a true one. False accepts are not measured here.
            if (expected == '>' || expected == '+') {
                auto& gate = separatorGate[QByteArray(1, expected) + " " + line.level];
                gate.second += 1;
                gate.first += recognizer.checkText(QByteArray(1, expected), glyph, 65);
            }
        }
        // The time entered is the median over this line's glyphs, so the printed figure is a
        // median of such medians.
        glyphs[line.level].add(truth, perGlyph, median(glyphMs));
        glyphs["all"].add(truth, perGlyph, median(glyphMs));

        ms = timed([&] { return withoutBlanks(recognizer.readCodeline(image, true, true)); }, &read);
        general[line.level].add(truth, read, ms);
        general["all"].add(truth, read, ms);
    }
    for (const QByteArray& level : whole.keys())
        printTally("codeline, whole line", level, whole[level], "per line");
    for (const QByteArray& level : glyphs.keys())
        printTally("codeline, glyph by glyph", level, glyphs[level], "per glyph");
    for (const QByteArray& level : general.keys())
        printTally("eng \"1234567890+>\"", level, general[level], "per line");
    for (auto it = separatorGate.cbegin(); it != separatorGate.cend(); ++it)
        std::printf("checkText(%s) >= 65 on true glyphs: %d of %d\n", it.key().constData(), it.value().first,
                    it.value().second);
}

// Gives each bill image to every decoder in turn, so that their hit rates and times rest on the
// same images.
void benchQr(Recognizer& recognizer, const QString& dir)
{
    using Decoder = std::function<QByteArray(const ByteImage&)>;
    const QList<QPair<const char*, Decoder>> decoders{
        {"zxing-cpp (global histogram)",
         [](const ByteImage& i) {
             return ZxingAdapter(i).readQr(ZxingAdapter::Binarizer::GlobalHistogram, false, nullptr);
         }},
        {"ZBar", [&](const ByteImage& i) { return recognizer.readQrWithZbar(i, nullptr); }},
        {"zxing-cpp (hybrid, harder)",
         [](const ByteImage& i) {
             return ZxingAdapter(i).readQr(ZxingAdapter::Binarizer::LocalAverage, true, nullptr);
         }},
        {"readQr", [&](const ByteImage& i) { return recognizer.readQr(i, nullptr); }},
        {"readQr, then hybrid+harder",
         [&](const ByteImage& i) {
             // The second decoder runs only when the first returns nothing; a wrong payload is
             // kept and counts as a miss. The time covers both attempts.
             const QByteArray payload = recognizer.readQr(i, nullptr);
             return payload.isEmpty() ? ZxingAdapter(i).readQr(ZxingAdapter::Binarizer::LocalAverage, true, nullptr)
                                      : payload;
         }},
    };
    struct Count
    {
        int read = 0;
        int total = 0;
        std::vector<double> ms;
    };
    QMap<QByteArray, Count> counts; // "decoder|level"
    for (const QByteArray& row : tsvRows(dir + "/qr.tsv")) {
        const QList<QByteArray> cols = row.split('\t');
        if (cols.size() < 3)
            continue;
        ByteImage image;
        if (!image.load(dir + "/" + QString::fromLatin1(cols[0])))
            continue;
        // The payload is listed in hex, so tabs and line breaks in it cannot break up the row.
        const QByteArray truth = QByteArray::fromHex(cols[2]);
        for (const auto& decoder : decoders) {
            QByteArray read;
            const double ms = timed([&] { return decoder.second(image); }, &read);
            // The key is split at "|" again for printing, so the decoder names must not contain
            // that character.
            Count& c = counts[QByteArray(decoder.first) + "|" + cols[1]];
            c.total += 1;
            // Only a payload equal in every byte counts as read.
            c.read += read == truth;
            c.ms.push_back(ms);
        }
    }
    // An entry comes into being only when a reading is counted, so the total is at least 1 and the
    // division needs no guard. Rows come out in key order, not in the order of the decoder list.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QList<QByteArray> key = it.key().split('|');
        std::printf("%-30s %-10s read %3d of %3d (%6.2f %%)  median %7.2f ms CPU\n", key[0].constData(),
                    key[1].constData(), it.value().read, it.value().total, 100.0 * it.value().read / it.value().total,
                    median(it.value().ms));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <code-line folder> <QR-bill folder>\n", argv[0]);
        return 2;
    }
    Recognizer recognizer; // OCR data from "tessdata" beside this executable
    const QList<Line> lines = loadLines(QString::fromLocal8Bit(argv[1]));
    std::printf("code lines: %d\n", int(lines.size()));
    benchCodelines(recognizer, lines);
    benchQr(recognizer, QString::fromLocal8Bit(argv[2]));
    return 0;
}
