#include "Corpus.h"

#include "device/RleCodec.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMagicSize = 14;
constexpr int kRecordHeaderSize = 14; // time, start symbol, type, size
constexpr quint16 kMsgMrvFrame = 0x0036;

} // namespace

QList<CorpusEntry> loadCorpus(const QString& dir)
{
    QList<CorpusEntry> entries;
    const QDir d(dir);
    for (const QString& name : d.entryList({"*.zkscan"}, QDir::Files, QDir::Name)) {
        QFile truth(d.filePath(QString(name).replace(".zkscan", ".truth.json")));
        if (!truth.open(QIODevice::ReadOnly))
            continue;
        entries.append({d.filePath(name), QJsonDocument::fromJson(truth.readAll()).object()});
    }
    return entries;
}

QString corpusDir(const QStringList& args)
{
    return args.size() > 1 ? args[1] : QStringLiteral(ZETTIK_SOURCE_DIR "/tests/corpus");
}

std::vector<ByteImage> recordingFrames(const QString& path)
{
    std::vector<ByteImage> frames;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    const QByteArray data = file.readAll();
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    qsizetype pos = kMagicSize;
    while (pos + kRecordHeaderSize <= data.size()) {
        const quint16 type = qFromBigEndian<quint16>(bytes + pos + 8);
        const quint32 size = qFromBigEndian<quint32>(bytes + pos + 10);
        pos += kRecordHeaderSize;
        if (size > quint32(data.size() - pos))
            break;
        ByteImage frame;
        if (type == kMsgMrvFrame && size > 1 && bytes[pos] == 1 &&
            RleCodec::decodeMrv(bytes + pos + 1, size - 1, frame))
            frames.push_back(frame);
        pos += size;
    }
    return frames;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, size_t(std::ceil(share * double(values.size()))) - 1);
    return values[share == 0.5 ? values.size() / 2 : i];
}
