/*
 * Loads recordings with their truth files, decodes them into frames, and holds the text
 * comparison, percentile and log filter the benchmarks share.
 */
#include "Corpus.h"

#include "device/ZettikDevice.h"
#include "output/Codeline.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

QString comparable(const QString& kind, QString s)
{
    if (kind == "codeline")
        s = QString::fromLatin1(normalizeCodeline(s.toLatin1()));
    return s.remove(' ');
}

} // namespace

bool readsAsTruth(const CorpusEntry& entry, const QString& text)
{
    return comparable(entry.kind(), text) == comparable(entry.kind(), entry.truth.value("text").toString());
}

QList<CorpusEntry> loadCorpus(const QString& dir)
{
    QList<CorpusEntry> entries;
    const QDir d(dir);
    for (const QString& name : d.entryList({"*.zkscan"}, QDir::Files, QDir::Name)) {
        QFile truth(d.filePath(QString(name).replace(".zkscan", ".truth.json")));
        if (!truth.open(QIODevice::ReadOnly))
            continue;
        // Unparsable JSON gives an empty object, so the recording stays listed with an empty kind
        // and text.
        entries.append({d.filePath(name), QJsonDocument::fromJson(truth.readAll()).object()});
    }
    return entries;
}

QString corpusDir(const QStringList& args)
{
    // args[0] is the program, so options must be taken out before the folder can be args[1].
    return args.size() > 1 ? args[1] : QStringLiteral(ZETTIK_SOURCE_DIR "/tests/corpus");
}

std::vector<ByteImage> recordingFrames(const QString& path)
{
    std::vector<ByteImage> frames;
    ZettikDevice device;
    // The lambda runs directly on emit, so only frames sent before onPlayZkscan returns are
    // collected.
    QObject::connect(&device, &ZettikDevice::sigImage, [&frames](const ByteImage& frame) { frames.push_back(frame); });
    device.onPlayZkscan(path);
    return frames;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: 0.95 of 10 values gives ceil(9.5) - 1 = 9, the largest; the median of 4 takes
    // index 2, the upper middle.
    const size_t i = std::min(values.size() - 1, size_t(std::ceil(share * double(values.size()))) - 1);
    return values[share == 0.5 ? values.size() / 2 : i];
}

void criticalOnlyLog(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type >= QtCriticalMsg)
        fprintf(stderr, "%s\n", qPrintable(text));
}
