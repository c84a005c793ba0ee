// Whole recordings of the scan corpus through the zettik-scan command: device
// playback, the processor thread and the choice of the reported item.

#include "support/HostileFrames.h"
#include "support/ZettikScanRun.h"

#include "device/DeviceFrame.h"
#include "device/DeviceMessages.h"
#include "device/ScanRecorder.h"

#include <QtTest>

namespace {

// The path also serves as the key of m_lines, so the command has to repeat a file name in its
// output exactly as it was given.
QString corpusFile(const QString& name)
{
    return qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/tests/corpus/" + name;
}

using Run = ZettikScanRun;

QJsonObject truth(const QString& recording)
{
    // "qr-003.zkscan" becomes "qr-003.truth.json". The name is copied first because replace()
    // changes the string it is called on. A missing file gives an empty object, whose empty result
    // name then fails the comparison.
    QFile f(corpusFile(QString(recording).replace(".zkscan", ".truth.json")));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Returns the full path, or an empty string if the file cannot be opened. The file is closed on
// return, so its bytes are on disk before the command starts; the directory has to outlive that
// run.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return file.fileName();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a device message and hands it to the recorder in two parts, the header of kHeaderSize
// bytes and the payload after it, so a recording made here has the format the recorder itself
// writes.
QByteArray record(quint16 type, const QByteArray& payload = QByteArray())
{
    const QByteArray message = DeviceFrame::build(type, payload);
    return ScanRecorder::record(0, message.left(DeviceFrame::kHeaderSize), message.mid(DeviceFrame::kHeaderSize));
}

} // namespace

struct Recording
{
    const char* name;
    const char* file;
    // The number expected in the "result" field: in this table 1 goes with a QR bill, 2 with a
    // code line and 3 with an IBAN.
    int result;
};

const Recording kRecordings[] = {
    {"QR bill, right to left", "qr-003.zkscan", 1},
    {"code line, left to right", "codeline-002.zkscan", 2},
    {"code line, right to left", "codeline-010.zkscan", 2},
    {"IBAN, right to left", "iban-003.zkscan", 3},
    // Recordings that once went wrong: a closing ">" rated too low to find the
    // line, the five-digit participant layouts in three and two chains, and
    // IBANs misread (one into another valid IBAN).
    {"separator close to the cut", "codeline-011.zkscan", 2},
    {"five-digit layout with amount", "codeline-008.zkscan", 2},
    {"five-digit layout without amount", "codeline-012.zkscan", 2},
    {"IBAN once misread as another valid one", "iban-002.zkscan", 3},
    {"IBAN once misread with a letter", "iban-005.zkscan", 3},
    // A reference padded with 13 zeros, frames cut from one picture with
    // steps drawn each on its own: a step a glyph pitch longer or shorter than
    // its neighbours once lost to a smoother one, and the line came out a zero
    // short or long.
    {"run of zeros, uneven steps", "zeros/mrv-000.zkscan", 2},
    {"run of zeros, uneven steps, right to left", "zeros/mrv-002.zkscan", 2},
    {"run of zeros, even steps", "zeros/mrv-001.zkscan", 2},
    {"run of zeros, grey JPEG frames", "zeros/jpeg-000.zkscan", 2},
    // JPEG frames of one picture: the true shift matches about a third better
    // than one a pitch off, and that must outweigh steps drawn each on its own.
    {"run of zeros, JPEG frames, uneven steps", "zeros/jpeg-001.zkscan", 2},
    {"run of zeros, JPEG frames, uneven steps, right to left", "zeros/jpeg-002.zkscan", 2},
};

class TestImageProcessorCorpus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void recordingsAreRead_data();
    void recordingsAreRead();
    void nothingReportedFailsTheRun();
    void sizesBeyondTheBoundsAreRefused();
    void qrTextReadByTheDevice();
    void playbackFailuresAreReported_data();
    void playbackFailuresAreReported();
    void namesOfNoFileAreReported_data();
    void namesOfNoFileAreReported();
    void usage();

private:
    // The JSON line of every recording of the table, from one run of the
    // command (each start loads the OCR data anew); by file.
    QHash<QString, QJsonObject> m_lines;
};

void TestImageProcessorCorpus::initTestCase()
{
    QStringList files;
    for (const Recording& r : kRecordings)
        files << corpusFile(r.file);
    const Run run = zettikScan(files);
    // The code is 0 only if every file gave a result, so one unread recording stops the test here,
    // before its row could be named.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.size(), files.size());
    for (const QJsonObject& line : run.lines)
        m_lines.insert(line.value("file").toString(), line);
}

void TestImageProcessorCorpus::recordingsAreRead_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<int>("result");
    for (const Recording& r : kRecordings)
        QTest::newRow(r.name) << QString(r.file) << r.result;
}

void TestImageProcessorCorpus::recordingsAreRead()
{
    QFETCH(QString, recording);
    QFETCH(int, result);
    QVERIFY2(m_lines.contains(corpusFile(recording)), "no line for the file");
    const QJsonObject line = m_lines.value(corpusFile(recording));
    QCOMPARE(line.value("result").toInt(), result);
    QCOMPARE(line.value("resultName").toString(), truth(recording).value("resultName").toString());
    // Blanks are taken out of both texts: where the reading puts a blank is not judged, but each
    // other character is.
    QCOMPARE(line.value("text").toString().remove(' '), truth(recording).value("text").toString().remove(' '));
    const QJsonArray items = line.value("items").toArray();
    QVERIFY(!items.isEmpty());
    for (const char* key : {"kind", "failed", "text", "x", "y", "width", "height"})
        QVERIFY2(items.first().toObject().contains(key), key);
    // A missing key would read as 0, so this also proves that the time is reported at all.
    QVERIFY(line.value("ms").toObject().value("total").toDouble() > 0);
}

void TestImageProcessorCorpus::nothingReportedFailsTheRun()
{
    QTemporaryDir dir;
    const QString bogus = dir.filePath("broken.zkscan");
    QFile f(bogus);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("MRV.ZKSCAN.02");
    f.close();
    const QString missing = dir.filePath("missing.png");
    const Run run = zettikScan({corpusFile("qr-003.zkscan"), corpusFile("text-000.zkscan"), bogus, missing});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.lines.size(), 4);
    QCOMPARE(run.lines[3].value("result").toInt(), 0);
    QCOMPARE(run.lines[3].value("errors").toArray().first().toString(),
             QString("Cannot play \"%1\": no such file").arg(missing));
    QCOMPARE(run.lines[0].value("resultName").toString(), QString("QrCodeSucc"));
    QCOMPARE(run.lines[1].value("resultName").toString(), QString("ScanOperationError"));
    QVERIFY(run.lines[1].value("text").isNull());
    QCOMPARE(run.lines[2].value("result").toInt(), 0);
    QCOMPARE(run.lines[2].value("errors").toArray().first().toString(),
             QString("Invalid .zkscan file format: %1").arg(bogus));
}

// A picture claiming more pixels than any page or photo has, and frames
// claiming more than the canvas holds, are refused from their headers, with a
// word on standard error, instead of taking gigabytes and ending without one.
void TestImageProcessorCorpus::sizesBeyondTheBoundsAreRefused()
{
    constexpr int kBombFrames = 4;
    QTemporaryDir dir;
    const QString picture = dir.filePath("huge.png");
    const QString bomb = dir.filePath("bomb.zkscan");
    for (const auto& [path, bytes] : {std::pair{picture, HostileFrames::pngClaiming(20000, 20000)},
                                      std::pair{bomb, HostileFrames::mrvBombRecording(kBombFrames, 4096)}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const Run run = zettikScan({picture, bomb});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.lines.size(), 2);
    QCOMPARE(run.lines[0].value("result").toInt(), 0);
    QCOMPARE(run.lines[0].value("errors").toArray().first().toString(),
             QString("Picture too large: \"%1\": 20000 x 20000 pixels exceed the picture limit of 10000 pixels a side "
                     "and 40 megapixels")
                 .arg(picture));
    QCOMPARE(run.lines[1].value("result").toInt(), 0);
    QCOMPARE(run.lines[1].value("errors").toArray().size(), kBombFrames);
    QVERIFY2(run.err.contains("%%% Picture refused: \"20000 x 20000 pixels exceed the picture limit"),
             run.err.constData());
    QCOMPARE(run.err.count("%%% RLE image size refused"), kBombFrames);
}

// A device that reads the QR code itself sends its text instead of frames:
// the command reports it as the application would type it.
void TestImageProcessorCorpus::qrTextReadByTheDevice()
{
    // The ü is given as its two UTF-8 bytes. The text is expected back unchanged, with its line
    // breaks, between a press and a release and without any frame in the recording.
    const QByteArray text = "SPC\n0200\n1\nCH4431999123000889012\nS\nZ\xc3\xbcrcher Probe AG";
    QTemporaryDir dir;
    // Pressed with a non-zero payload: the device stitches the scan itself.
    const QString path = writeFile(dir, "device-qr.zkscan",
                                   ScanRecorder::magic() + '\0' + record(MsgScanButtonPressed, QByteArray(1, 1)) +
                                       record(MsgQrCodeText, text) + record(MsgScanButtonReleased));
    const Run run = zettikScan({path});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.size(), 1);
    QCOMPARE(run.lines[0].value("resultName").toString(), QString("QrCodeSucc"));
    QCOMPARE(run.lines[0].value("text").toString(), QString::fromUtf8(text));
    // After a clean playback the key is left out altogether, not given as an empty list.
    QVERIFY(!run.lines[0].contains("errors"));
}

void TestImageProcessorCorpus::playbackFailuresAreReported_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error"); // %1: the file; empty: none
    QTest::addColumn<QString>("resultName");
    const QByteArray recording = readFile(corpusFile("codeline-002.zkscan"));
    QTest::newRow("picture that does not decode")
        << "slip.png" << QByteArray("\x89PNG\r\n\x1a\n cut short") << "Cannot read picture: \"%1\": "
        << "ScanOperationError";
    QTest::newRow("recording cut inside its last record") << "cut.zkscan" << recording.left(recording.size() - 5)
                                                          << "Truncated .zkscan file: %1: its last record ends early"
                                                          << "ScanOperationError";
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage(qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/tests/e2e/data/qr-bill-one-frame.png")
            .save(&buffer, "JPEG", 95);
    }
    QTest::newRow("picture with the .jpeg suffix") << "bill.jpeg" << jpeg << QString() << "QrCodeSucc";
}

// What could not be played says so, on standard error (the log) and in the
// JSON line, and the run fails.
void TestImageProcessorCorpus::playbackFailuresAreReported()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(QString, resultName);
    QTemporaryDir dir;
    const QString path = writeFile(dir, name, content);
    const Run run = zettikScan({path});
    QCOMPARE(run.lines.size(), 1);
    QCOMPARE(run.lines[0].value("resultName").toString(), resultName);
    const QJsonArray errors = run.lines[0].value("errors").toArray();
    // The row without an error is the one that has to succeed, so the checks of the message below
    // do not apply to it.
    if (error.isEmpty()) {
        QCOMPARE(run.exitCode, 0);
        QVERIFY(errors.isEmpty());
        return;
    }
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(errors.size(), 1);
    // Only the start is compared, because the cause that follows comes from the picture decoder
    // and is not fixed.
    QVERIFY2(errors.first().toString().startsWith(error.arg(path)), qPrintable(errors.first().toString()));
    // A prefix ending in ": " promises a cause, so something has to follow it. The message about
    // the truncated file is complete in itself and may end there.
    QVERIFY2(errors.first().toString().size() > error.arg(path).size() || !error.endsWith(": "), "no cause given");
    QVERIFY2(run.err.contains(errors.first().toString().toUtf8()), run.err.constData());
}

void TestImageProcessorCorpus::namesOfNoFileAreReported_data()
{
    QTest::addColumn<QString>("name"); // under a fresh folder, or absolute
    QTest::addColumn<bool>("folder");  // make it a folder first
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing picture") << "slip.png" << false << "no such file";
    QTest::newRow("missing recording") << "scan.zkscan" << false << "no such file";
    QTest::newRow("folder named like a picture") << "pictures.png" << true << "a folder, not a file";
    QTest::newRow("device file") << "/dev/null" << false << "not a regular file";
}

// A name on the command line that is no file is answered with the name and
// the cause, whatever its suffix, and the run fails.
void TestImageProcessorCorpus::namesOfNoFileAreReported()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const QString path = QDir::isAbsolutePath(name) ? name : dir.filePath(name);
    if (folder)
        QVERIFY(QDir().mkdir(path));
    const Run run = zettikScan({path});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.lines.size(), 1);
    QCOMPARE(run.lines[0].value("resultName").toString(), QString("ScanOperationError"));
    const QString error = QString("Cannot play \"%1\": %2").arg(path, cause);
    QCOMPARE(run.lines[0].value("errors").toArray(), QJsonArray({error}));
    QVERIFY2(run.err.contains(error.toUtf8()), run.err.constData());
}

void TestImageProcessorCorpus::usage()
{
    // Exit code 2 means a wrong call, apart from 1 for files that gave nothing. The unknown option
    // has to be caught before x.png is looked for, or the missing file would give 1.
    QCOMPARE(zettikScan({}).exitCode, 2);
    QCOMPARE(zettikScan({"--bogus", "x.png"}).exitCode, 2);
    const Run help = zettikScan({"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("Usage: zettik-scan"));
}

// As in the processor's tests, no display is needed, and the .moc file belongs to the class
// declared above.
QTEST_GUILESS_MAIN(TestImageProcessorCorpus)
#include "tst_imageprocessor_corpus.moc"
