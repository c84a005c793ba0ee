/*
 * Checks that scans are recorded to .zkscan files and that recordings and pictures can be played
 * back through ZettikDevice. Frames reach the device from a FeedDevice through parse(), or from a
 * file through onPlayZkscan() and onPlayFile(); what comes out is read from a DeviceSignalLog as
 * lines, images and traffic. A file is a 14-byte prefix followed by records, each a 4-byte time
 * and the message as received. Every test row gets a fresh device, log and temporary folder, so
 * files and receive state do not carry over.
 */
#include "support/DeviceSignalLog.h"
#include "support/FeedDevice.h"
#include "support/HostileFrames.h"

#include "device/DeviceFrame.h"
#include "device/DeviceMessages.h"
#include "device/RleCodec.h"
#include "device/ScanRecorder.h"
#include "device/ZettikDevice.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {
QByteArray frame(quint16 type, const QByteArray& payload = QByteArray())
{
    return DeviceFrame::build(type, payload);
}

// QByteArray(1, 1) is one byte of value 1, the format byte. The numbers then describe a 5 x 1
// image: three black, no white, two black.
QByteArray mrvFrame()
{
    QByteArray b(1, 1);
    for (quint32 n : {5u, 1u, 3u, 0u, 2u}) {
        RleCodec::appendMultibyte29(b, n);
    }
    return frame(MsgMrvRleFrame, b);
}

struct Record
{
    quint32 time;
    QByteArray message; // header and payload
};

// Splits a scan file into its records, relying on the size field of each header.
QList<Record> readRecords(const QString& path)
{
    // Returns an empty list if the file cannot be opened, so a caller's check on the record count
    // fails instead of passing unnoticed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray all = file.readAll();
    QList<Record> records;
    constexpr int kRecordHead = ScanRecorder::kTimeSize + DeviceFrame::kHeaderSize;
    constexpr int kSizeOffset = ScanRecorder::kTimeSize + DeviceFrame::kStartSymbolSize + DeviceFrame::kTypeSize;
    int p = ScanRecorder::kPrefixSize;
    // Goes on only while a full time and header remain, so the size field is never read past the
    // end.
    while (p + kRecordHead <= all.size()) {
        const quint32 size = qFromBigEndian<quint32>(all.constData() + p + kSizeOffset);
        // Time and size are both stored high byte first. mid() stops at the end of the data, so a
        // cut last record comes back shorter than its header says.
        records.append({qFromBigEndian<quint32>(all.constData() + p),
                        all.mid(p + ScanRecorder::kTimeSize, DeviceFrame::kHeaderSize + int(size))});
        p += kRecordHead + int(size);
    }
    return records;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

// The 13 characters of the magic plus a NUL make up the 14 bytes in front of the first record.
QByteArray prefix()
{
    return ScanRecorder::magic() + '\0';
}
} // namespace

class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordsOneScan();
    void recordsTurnedSizeAsReceived();
    void unwritableLogDir();
    void replayProducesLiveSignals();
    void replayRejects_data();
    void replayRejects();
    void replayStopsAtTruncatedRecord();
    void replayKeepsLiveReceiveState();
    void playFile_data();
    void playFile();
    void playFileReportsNamesOfNoFile_data();
    void playFileReportsNamesOfNoFile();
    void playFileRefusesPictureBeyondBudget();
    void replayOfOversizedFramesEmitsNoImage_data();
    void replayOfOversizedFramesEmitsNoImage();

private:
    ZettikDevice* m_device = nullptr;
    DeviceSignalLog* m_log = nullptr;
    QTemporaryDir* m_dir = nullptr;
};

// QtTest calls this before every test function and again before each data row, with cleanup()
// after each of them.
void TestRecording::init()
{
    m_device = new ZettikDevice;
    m_log = new DeviceSignalLog(m_device);
    m_dir = new QTemporaryDir;
}

void TestRecording::cleanup()
{
    // The log was built on the device, so it goes first. The folder goes last, because the device
    // may still hold a recording open inside it.
    delete m_log;
    delete m_device;
    delete m_dir;
}

void TestRecording::recordsOneScan()
{
    QDir(m_dir->path()).mkdir("logs");
    m_device->onSetLogDir(m_dir->filePath("logs"));
    const QByteArray scan = frame(MsgScanButtonPressed) + mrvFrame() + frame(MsgScanButtonReleased);
    FeedDevice source;
    // The battery replies before and after the scan are there to be left out of the recording.
    source.feed(frame(MsgBatteryCapacity, QByteArray(1, 50)) + scan + frame(MsgBatteryCapacity, QByteArray(1, 40)));
    m_device->parse(&source, false);

    const QStringList files = QDir(m_dir->filePath("logs")).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.zkscan$").match(files.at(0)).hasMatch());
    const QString path = m_dir->filePath("logs/" + files.at(0));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The prefix is compared as raw bytes, since readRecords() skips it without looking.
    QCOMPARE(file.read(14), prefix());
    // Only the scan's messages, the start first; status replies around it stay out.
    const QList<Record> records = readRecords(path);
    QCOMPARE(records.size(), 3);
    // Joined together, the three records must equal the sent bytes, so headers and payloads are
    // stored unchanged and in order.
    QCOMPARE(records.at(0).message + records.at(1).message + records.at(2).message, scan);
    // Each time is the clock reading of its dispatch, as in the trace.
    for (int i = 0; i < 3; ++i) {
        // The index is shifted by one because traffic entry 0 is the battery reply ahead of the
        // scan. The time is the second field between colons.
        QCOMPARE(QString::number(records.at(i).time), m_log->traffic.at(i + 1).section(':', 1, 1));
    }
}

void TestRecording::recordsTurnedSizeAsReceived()
{
    m_device->onSetLogDir(m_dir->path());
    // left(6) keeps the start symbol and type. The size follows low byte first: 03 00 00 00 is
    // meant as 3, while read high byte first it would be 50331648. The literal is split so that
    // "abc" is not taken into the \x00 escape, and the length 7 keeps the NULs.
    const QByteArray turned = frame(MsgRaw51).left(6) + QByteArray("\x03\x00\x00\x00"
                                                                   "abc",
                                                                   7);
    FeedDevice source;
    source.feed(frame(MsgScanButtonPressed) + turned);
    m_device->parse(&source, false);
    const QStringList files = QDir(m_dir->path()).entryList({"*.zkscan"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    m_device->onSetLogDir(QString()); // recording off for later scans; the open file stays
    QVERIFY(QMetaObject::invokeMethod(m_device, "onConnected", Q_ARG(int, 0))); // closes it
    QFile file(m_dir->filePath(files.at(0)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    // The recording must hold the size bytes as they arrived, not in corrected order.
    QVERIFY(all.endsWith(turned));
    // Prefix 14, the scan start as 4 + 10, then the second record as 4 + 10 plus 3 payload bytes.
    QCOMPARE(all.size(), 14 + 14 + 14 + 3);
}

// A recording that cannot be opened must not stop the scan: the error is reported once, before
// "scan true", and the scan then runs to its end.
void TestRecording::unwritableLogDir()
{
    m_device->onSetLogDir(m_dir->filePath("missing/deeper"));
    FeedDevice source;
    source.feed(frame(MsgScanButtonPressed) + frame(MsgScanButtonReleased));
    m_device->parse(&source, false);
    QCOMPARE(m_log->lines.size(), 5);
    QVERIFY(m_log->lines.at(1).startsWith("error Cannot open log file for writing: "));
    QCOMPARE(m_log->lines.at(2), QString("scan true"));
    QCOMPARE(m_log->lines.at(3), QString("scan false"));
}

void TestRecording::replayProducesLiveSignals()
{
    m_device->onSetLogDir(m_dir->path());
    FeedDevice source;
    source.feed(frame(MsgScanButtonPressed) + mrvFrame() + mrvFrame() + frame(MsgScanButtonReleased));
    m_device->parse(&source, false);
    const QStringList live = m_log->lines;
    const QStringList files = QDir(m_dir->path()).entryList({"*.zkscan"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString recording = m_dir->filePath(files.at(0));
    // The new name takes the recording out of the *.zkscan count below, so any file found there
    // would come from the replay. It also shows that onPlayZkscan() does not depend on the suffix.
    QFile::rename(recording, m_dir->filePath("scan.data"));

    m_log->clear();
    m_device->onPlayZkscan(m_dir->filePath("scan.data"));
    // Time between frames differs from run to run, so that part is removed on both sides. The rate
    // can read "inf", which the pattern has to allow. replaceInStrings() changes its list, hence
    // the copies.
    const QRegularExpression interval(", \\d+ ms, (inf|[\\d.]+) fps");
    QCOMPARE(QStringList(m_log->lines).replaceInStrings(interval, ""),
             QStringList(live).replaceInStrings(interval, ""));
    // One entry for each recorded message: scan start, two frames, scan end.
    QCOMPARE(m_log->traffic.size(), 4);
    QVERIFY(m_log->traffic.at(0).startsWith("RX:"));
    // The replayed scan start does not record again.
    QCOMPARE(QDir(m_dir->path()).entryList({"*.zkscan"}, QDir::Files).size(), 0);
}

void TestRecording::replayRejects_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    // A prefix without records is a valid, empty recording: no error and no signals.
    QTest::newRow("only the prefix") << prefix() << QString();
    QTest::newRow("first magic byte") << QByteArray("NRV.ZKSCAN.01") + '\0' + frame(MsgRaw51)
                                      << "Invalid .zkscan file format: %1";
    QTest::newRow("last magic byte") << QByteArray("MRV.ZKSCAN.02") + '\0' + frame(MsgRaw51)
                                     << "Invalid .zkscan file format: %1";
    QTest::newRow("short file") << QByteArray("MRV.ZK") << "Invalid .zkscan file format: %1";
    QTest::newRow("empty file") << QByteArray() << "Invalid .zkscan file format: %1";
}

void TestRecording::replayRejects()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    // With this on, any message that was processed despite a bad prefix would show up as a data
    // line.
    m_device->onSetEmitAllData(true);
    const QString path = writeFile(*m_dir, "x.zkscan", content);
    m_device->onPlayZkscan(path);
    QCOMPARE(m_log->lines, error.isEmpty() ? QStringList() : QStringList{"error " + error.arg(path)});
    QVERIFY(m_log->traffic.isEmpty());

    m_log->clear();
    m_device->onPlayZkscan(m_dir->filePath("none.zkscan"));
    QCOMPARE(m_log->lines,
             QStringList{QStringLiteral("error Cannot play \"%1\": no such file").arg(m_dir->filePath("none.zkscan"))});
}

void TestRecording::replayStopsAtTruncatedRecord()
{
    m_device->onSetEmitAllData(true);
    // left(10) is the bare header of an empty message, so the three bytes "xyz" are not yet
    // covered by its size field.
    const QByteArray second = ScanRecorder::record(2, frame(MsgRaw52).left(10), "xyz");
    QByteArray cutHeader = second;
    // Offset 13 is the low byte of the size: 4 bytes of time, 4 of start symbol, 2 of type, then
    // the size in 10 to 13. The record now claims nine bytes and holds three.
    cutHeader[13] = 9; // the header promises more than the file holds
    const QString path =
        writeFile(*m_dir, "t.zkscan", prefix() + ScanRecorder::record(1, frame(MsgRaw51).left(10), "") + cutHeader);
    const QString truncated = QStringLiteral("Truncated .zkscan file: %1: its last record ends early").arg(path);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(truncated));
    m_device->onPlayZkscan(path);
    // With all data switched on, the one raw message logs two lines. The complete first record is
    // delivered before the error, and nothing of the cut one is.
    QCOMPARE(m_log->lines, QStringList({"data 0051 ", "data 0051 ", "error " + truncated}));

    // A record that ends inside its time stamp, or right after it.
    for (const QByteArray& tail : {QByteArray("\0\0", 2), QByteArray(4, '\0')}) {
        m_log->clear();
        // Prepending four zero bytes gives the frame a time of 0 and makes it a complete record,
        // so only the tail is at fault.
        const QString cut = writeFile(*m_dir, "c.zkscan", prefix() + frame(MsgRaw51).prepend(4, '\0') + tail);
        const QString text = QStringLiteral("Truncated .zkscan file: %1: its last record ends early").arg(cut);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(text));
        m_device->onPlayZkscan(cut);
        QCOMPARE(m_log->lines, QStringList({"data 0051 ", "data 0051 ", "error " + text}));
    }

    // A wrong start symbol inside a file ends the replay there.
    m_log->clear();
    // mid(4) keeps type and size intact, so the start symbol is the only thing wrong. The second
    // record is well formed but must not be delivered; 42414421 is "BAD!" in hex.
    const QString bad = writeFile(*m_dir, "b.zkscan",
                                  prefix() + ScanRecorder::record(1, "BAD!" + frame(MsgRaw51).mid(4), "") +
                                      ScanRecorder::record(2, frame(MsgRaw52).left(10), ""));
    m_device->onPlayZkscan(bad);
    QCOMPARE(m_log->lines, QStringList{"error Invalid start symbol received: 42414421; disconnecting"});
}

// Interrupts a live frame after seven bytes, one byte into its size field, and plays a file before
// the rest arrives. The replay needs receive state of its own: with shared state its bytes would
// be taken for the remainder of the live frame, or its cut last record would swallow the live
// bytes that follow.
void TestRecording::replayKeepsLiveReceiveState()
{
    m_device->onSetEmitAllData(true);
    const QByteArray live = frame(MsgRaw51, "live");
    FeedDevice source;
    source.feed(live.left(7));
    m_device->parse(&source, false);
    const QString path = writeFile(*m_dir, "r.zkscan",
                                   prefix() + ScanRecorder::record(1, frame(MsgRaw52).left(10), "") +
                                       ScanRecorder::record(2, frame(MsgRaw52, "ab").left(10), "a"));
    // Its last record promises two payload bytes and holds one.
    const QString truncated = QStringLiteral("Truncated .zkscan file: %1: its last record ends early").arg(path);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(truncated));
    m_device->onPlayZkscan(path);
    source.feed(live.mid(7));
    m_device->parse(&source, false);
    // 6c697665 is "live" in hex: the live message arrives complete after the replay has failed.
    QCOMPARE(m_log->lines, QStringList({"data 0052 ", "data 0052 ", "error " + truncated, "data 0051 6c697665",
                                        "data 0051 6c697665"}));
}

// The expected lines may contain %1 for the path, which playFile() fills in. An empty list means
// that the format is not supported.
void TestRecording::playFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    const QByteArray png = HostileFrames::encoded("PNG", 9, 4);
    QTest::newRow("png") << "a.png" << png << QStringList{"scan true", "image 9x4", "scan false"};
    // Read whole, never stitched: a page at 150 dpi is larger than any sweep.
    const QByteArray page = HostileFrames::encoded("PNG", 1240, 1754);
    QTest::newRow("page beyond the canvas")
        << "page.png" << page << QStringList{"scan true", "image 1240x1754", "scan false"};
    QTest::newRow("upper-case suffix") << "a.PNG" << png << QStringList{"scan true", "image 9x4", "scan false"};
    QTest::newRow("jpeg suffix") << "a.jpeg" << HostileFrames::encoded("JPEG")
                                 << QStringList{"scan true", "image 8x8", "scan false"};
    // A picture that cannot be read still gets both scan lines, so a receiver waiting for the end
    // of the scan is not left hanging.
    QTest::newRow("unloadable jpg") << "b.jpg" << QByteArray("not a picture")
                                    << QStringList{"scan true",
                                                   "error Cannot read picture: \"%1\": Unsupported image format",
                                                   "scan false"};
    QTest::newRow("rle") << "c.rle" << QByteArray("x") << QStringList();
    // Recordings have a slot of their own; a command line that names one is answered.
    QTest::newRow("zkscan") << "d.zkscan" << prefix() + frame(MsgScanButtonPressed) << QStringList();
    QTest::newRow("other suffix") << "e.bmp" << png << QStringList();
}

void TestRecording::playFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    m_device->onSetLogDir(m_dir->path());
    const QString path = writeFile(*m_dir, name, content);
    if (expected.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("format not supported: \"%1\"").arg(path)));
    // The logged warning has the same text as the signal but not the log's "error " prefix; mid(6)
    // removes those six characters.
    for (const QString& line : expected.filter(QRegularExpression("^error ")))
        QTest::ignoreMessage(QtWarningMsg, qPrintable(line.mid(6).arg(path)));
    m_device->onPlayFile(path);
    QCOMPARE(m_log->lines, expected.replaceInStrings("%1", path));
    // Playing a picture starts a scan while a log folder is set, yet it must not be recorded. The
    // single file in the .zkscan row is the one this test wrote itself.
    QCOMPARE(QDir(m_dir->path()).entryList({"*.zkscan"}, QDir::Files).size(), name.endsWith(".zkscan") ? 1 : 0);
}

// A name that is no file is said, with the cause, and starts no scan.
void TestRecording::playFileReportsNamesOfNoFile_data()
{
    QTest::addColumn<QString>("name"); // under the test folder, or absolute
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing picture") << "missing.png"
                                     << "no such file";
    // Existence is checked before the suffix: the answer is "no such file", not the unsupported
    // format that an existing .bmp gets.
    QTest::newRow("missing file of another kind") << "missing.bmp"
                                                  << "no such file";
    QTest::newRow("folder") << "."
                            << "a folder, not a file";
    QTest::newRow("device file") << "/dev/null"
                                 << "not a regular file";
}

void TestRecording::playFileReportsNamesOfNoFile()
{
    QFETCH(QString, name);
    QFETCH(QString, cause);
    const QString path = QDir::isAbsolutePath(name) ? name : m_dir->filePath(name);
    const QString error = QStringLiteral("Cannot play \"%1\": %2").arg(path, cause);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(error));
    m_device->onPlayFile(path);
    // The error is the only line, so no scan was started.
    QCOMPARE(m_log->lines, QStringList{"error " + error});
}

void TestRecording::playFileRefusesPictureBeyondBudget()
{
    // The header is read before anything is decoded: 20000 x 20000 would cost
    // gigabytes and end without a word.
    const QString path = writeFile(*m_dir, "huge.png", HostileFrames::pngClaiming(20000, 20000));
    const QString error = QStringLiteral("Picture too large: \"%1\": 20000 x 20000 pixels exceed the picture limit "
                                         "of 10000 pixels a side and 40 megapixels")
                              .arg(path);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% Picture refused"));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(error));
    m_device->onPlayFile(path);
    // Unlike a name that is no file, a refused picture has already opened a scan, so its end must
    // be signalled as well.
    QCOMPARE(m_log->lines, (QStringList{"scan true", "error " + error, "scan false"}));
}

// Both sizes exceed the frame bound of 1000 x 1000, one on both sides and the other only in width.
void TestRecording::replayOfOversizedFramesEmitsNoImage_data()
{
    QTest::addColumn<QByteArray>("recording");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("size");
    QTest::newRow("4096 x 4096 claimed in six bytes") << HostileFrames::mrvBombRecording(4, 4096) << 4 << "4096 x 4096";
    // Within the canvas, but each would have cost the stitcher's matching a
    // good part of a second, and identical ones were never counted.
    QTest::newRow("200 identical frames of the canvas's size")
        << HostileFrames::mrvStillRecording(200, 4000, 1000) << 200 << "4000 x 1000";
}

// Refused at decode, one error per frame: nothing reaches the pipeline, and
// the scan still ends as recorded.
void TestRecording::replayOfOversizedFramesEmitsNoImage()
{
    QFETCH(QByteArray, recording);
    QFETCH(int, frames);
    QFETCH(QString, size);
    const QString path = writeFile(*m_dir, "oversized.zkscan", recording);
    for (int i = 0; i < frames; ++i)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% RLE image size refused"));
    m_device->onPlayZkscan(path);
    // Checked apart from the errors, because an error line alone would not rule out that an image
    // was sent too.
    QVERIFY(m_log->images.isEmpty());
    QCOMPARE(
        m_log->lines
            .filter("error Invalid image format received: " + size + " pixels exceed the frame bound of 1000 x 1000")
            .size(),
        frames);
    // A refused frame must not end the scan early or open another one: each scan line appears
    // exactly once.
    QCOMPARE(m_log->lines.filter(QRegularExpression("^scan ")), (QStringList{"scan true", "scan false"}));
    QCOMPARE(m_log->lines.first(), QStringLiteral("info Scan button pressed"));
    QCOMPARE(m_log->lines.last(), QStringLiteral("info Scan button released"));
}

// A QCoreApplication is enough here, as QImage works without a display.
QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
