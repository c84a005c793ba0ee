#pragma once

#include "imaging/ByteImage.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// One recording of the committed corpus with its truth.
struct CorpusEntry
{
    QString path;      // the .zkscan file
    QJsonObject truth; // kind, text, resultName, direction, frames, ...
    QString kind() const { return truth.value("kind").toString(); }
};

// Every recording in `dir` that has a truth file beside it, sorted by name.
QList<CorpusEntry> loadCorpus(const QString& dir);

// Whether `text` is the truth's text. Blanks don't count. A code line is
// compared as the output side sees it, normalised: a missing final ">" or
// "+" blank is restored there, so a read without them types the same fields.
bool readsAsTruth(const CorpusEntry& entry, const QString& text);

// The corpus folder: the first argument when given, else tests/corpus of the
// source tree this benchmark was built from.
QString corpusDir(const QStringList& args);

// The frames of a recording, decoded as the device decodes them.
std::vector<ByteImage> recordingFrames(const QString& path);

// A message handler that passes only critical messages on, to stderr: the
// pipeline's warnings about each failed scan would bury the figures.
void criticalOnlyLog(QtMsgType type, const QMessageLogContext& context, const QString& text);

// Median and 95th percentile of a sample (0 for an empty sample).
double percentile(std::vector<double> values, double share);
