#include "imaging/ImageProcessor.h"
#include "imaging/Recognizer.h"
#include "imaging/Stitcher.h"

#include "support/RecognizerFixtures.h"

#include <QScopeGuard>
#include <QtTest>

#include <opencv2/core.hpp>

#include <new>

namespace {

const char kIban[] = "CH6000316788437037424";
// This form has no blank after the "+", as the glyph-by-glyph reading gives it. The split-glyph
// picture yields the same digits with a blank there, so that row spells out its own text.
const char kCodeline[] = "042>075329261265206427928775741+607621687>";

QString dataFile(const char* name)
{
    return qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/tests/data/" + name;
}

ByteImage picture(const char* name)
{
    ByteImage image;
    // A missing picture ends the whole run: QVERIFY leaves with a plain return and so cannot be
    // used in a helper that returns a value.
    if (!image.load(dataFile(name)))
        qFatal("missing test picture %s", name);
    return image;
}

QByteArray ocrDataPath()
{
    // The processor gets the directory above tessdata, not tessdata itself;
    // missingOcrDataKeepsRunning builds its temporary directory in the same shape.
    return qEnvironmentVariable("ZETTIK_BIN_DIR").toUtf8();
}

// The order in which the processor's signals arrive, with the kinds of the
// items of each result.
class Recorder : public QObject
{
public:
    explicit Recorder(ImageProcessor* p)
    {
        // With the recorder as context, the connections end when it is destroyed, so recorders of
        // earlier tests do not hear the shared processor. If the processor lives on another
        // thread, the same connections become queued and need the test's event loop to run.
        connect(p, &ImageProcessor::sigScan, this, [this](bool start) { events << (start ? "scan+" : "scan-"); });
        connect(p, &ImageProcessor::sigResult, this, [this](const ByteImage& image, const ScanResults& items) {
            // The kinds follow in the order of the items, as in "result Iban IbanLabel". A result
            // without items is the bare word "result", the mark of a failed or empty scan.
            QString e = "result";
            for (const ScanItem& item : items)
                e += QString(" ") + scanItemKindName(item.kind);
            events << e;
            lastImage = image;
            lastItems = items;
        });
    }
    QStringList events;
    ByteImage lastImage;
    ScanResults lastItems;
};

// Paper without ink: every byte is 255, the white level of these pictures, so there is nothing to
// find in the frame.
ByteImage blankFrame(quint16 width = 320, quint16 height = 96)
{
    ByteImage frame(width, height);
    frame.data.fill(char(255));
    return frame;
}

// Blocks of ink at random over white, as print gives the matching something
// to hold on to.
ByteImage printedFrame(quint16 width, quint16 height)
{
    ByteImage frame = blankFrame(width, height);
    QRandomGenerator random(11);
    for (int n = 0; n < width * height / 400; ++n) {
        const int w = 3 + random.bounded(8), h = 6 + random.bounded(10);
        const int x0 = random.bounded(width - w), y0 = random.bounded(height - h);
        for (int y = y0; y < y0 + h; ++y)
            memset(frame.data.data() + y * width + x0, 0, size_t(w));
    }
    return frame;
}

// A processor on a thread of its own that the test holds up while it posts,
// as a device faster than the processor does.
struct HeldProcessor
{
    QThread thread;
    ImageProcessor* p = new ImageProcessor(nullptr, ocrDataPath());
    QSemaphore hold;

    HeldProcessor()
    {
        p->applyCoreSettings(false, false);
        p->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            p, [this] { hold.acquire(); }, Qt::QueuedConnection);
    }
    ~HeldProcessor() { stop(); }

    void release() { hold.release(); }
    void stop()
    {
        if (!p)
            return;
        release();
        QMetaObject::invokeMethod(
            p, [this] { delete p; }, Qt::BlockingQueuedConnection);
        p = nullptr;
        thread.quit();
        thread.wait();
    }
};

int processThreads()
{
    // Linux keeps one directory per thread here. The "." and ".." entries have to stay out, or the
    // count would be two too high.
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A transfer QR code between two fields of dark blocks, cut into frames that
// step across it as the pen does; no frame holds the whole code, only the
// stitched canvas does.
QList<ByteImage> framesAcrossQr(const ByteImage& qr)
{
    constexpr int kSidePx = 120, kFrameWidthPx = 120, kStepPx = 40;
    // With a code 200 px wide the canvas is 440 px, and frames start at 0, 40 and so on up to 320,
    // nine in all. Neighbours share 80 columns, which gives the stitcher something to match.
    const int width = 2 * kSidePx + qr.width;
    const int height = qr.height;
    ByteImage canvas{quint16(width), quint16(height)};
    canvas.data.fill(char(255));
    // The seed is fixed, so each run gets the same blocks and a failure can be repeated.
    QRandomGenerator random(7);
    for (int n = 0; n < 60; ++n) {
        // Even blocks go left of the code, odd ones right of it. A block starts at most at column
        // 107 of its field and is at most 11 px wide, so it ends before column 120 and never
        // touches the code. Downwards it ends above the last row; the height has to exceed 16 px
        // for the bounds to be valid.
        const int x0 = random.bounded(kSidePx - 12) + (n % 2 ? kSidePx + qr.width : 0);
        const int y0 = random.bounded(height - 16);
        const int w = 4 + random.bounded(8), h = 6 + random.bounded(10);
        for (int y = y0; y < y0 + h; ++y)
            memset(canvas.data.data() + y * width + x0, 0, size_t(w));
    }
    // Copied row by row because a canvas row is 240 bytes longer than a row of the code. Both
    // pictures hold one byte per pixel with no padding between rows.
    for (int y = 0; y < height; ++y)
        memcpy(canvas.data.data() + y * width + kSidePx, qr.data.constData() + y * qr.width, qr.width);
    QList<ByteImage> frames;
    // The corners given to subImage are inclusive, hence the -1. If the width is no multiple of
    // the step, up to 39 columns at the right edge are in no frame; they belong to the field of
    // blocks, not to the code.
    for (int x = 0; x + kFrameWidthPx <= width; x += kStepPx)
        frames << canvas.subImage(x, 0, x + kFrameWidthPx - 1, height - 1);
    return frames;
}

} // namespace

class TestImageProcessor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void qrInFirstFrameEndsScan();
    void scanWithoutFramesGivesEmptyResult();
    void firstFrameCostsEachQrDecoderOnePass();
    void pictureIsStitchedAndRead_data();
    void pictureIsStitchedAndRead();
    void fullImageIbanWithLabel();
    void canvasCostsWhatItsKindNeeds_data();
    void canvasCostsWhatItsKindNeeds();
    void sweepEndCostsNoSecondQrDecoder();
    void canvasSoFarIsReadForQrInTallFrames_data();
    void canvasSoFarIsReadForQrInTallFrames();
    void handheldIbansAreRead_data();
    void handheldIbansAreRead();
    void plainTextIsUnknown();
    void missingOcrDataKeepsRunning_data();
    void missingOcrDataKeepsRunning();
    void processorThreadReadsSingleThreaded();
    void enginesStartOnceOnTheirThread_data();
    void enginesStartOnceOnTheirThread();
    void qrTextDecodedOnEveryPath_data();
    void qrTextDecodedOnEveryPath();
    void scanWithoutResultReportsFailure_data();
    void scanWithoutResultReportsFailure();
    void exceptionInFrameFailsScan_data();
    void exceptionInFrameFailsScan();
    void framesBeyondBoundFailScan_data();
    void framesBeyondBoundFailScan();
    void droppedFramesFailOnlyTheirScan();
    void framesAtRestEndTheScan_data();
    void framesAtRestEndTheScan();

private:
    // Set by initTestCase and owned by this object as its parent. If initTestCase fails, QtTest
    // skips the other tests, so they need no null check.
    ImageProcessor* m_processor = nullptr;
};

void TestImageProcessor::initTestCase()
{
    // Comes before any signal is sent: framesBeyondBoundFailScan receives its results through a
    // queued connection, and Qt can only queue argument types it knows.
    registerScanResultsMetaType();
    m_processor = new ImageProcessor(this, ocrDataPath());
    QVERIFY2(m_processor->hasRecognizer(), "OCR data expected in $ZETTIK_BIN_DIR/tessdata");
    m_processor->applyCoreSettings(false, false);
}

void TestImageProcessor::qrInFirstFrameEndsScan()
{
    // The result is expected before the stop, straight from the first frame. The second picture
    // and the stop then add nothing but "scan-", so a scan ended by its QR code does not report
    // twice.
    Recorder r(m_processor);
    m_processor->onScanStartStop(true);
    m_processor->onFrame(picture("qr-bill.png"));
    QCOMPARE(r.events, (QStringList{"scan+", "result QrCode"}));
    QVERIFY(r.lastItems.first().text.startsWith("SPC\r\n0200\r\n1\r\nCH2604535032979232073\r\n"));
    QVERIFY(r.lastItems.first().text.endsWith("Mitgliederbeitrag\r\nEPD"));
    QVERIFY(!r.lastItems.first().failed);

    m_processor->onFrame(picture("codeline.png"));
    m_processor->onScanStartStop(false);
    QCOMPARE(r.events, (QStringList{"scan+", "result QrCode", "scan-"}));
}

// The raw first frame goes to the first decoder, its preprocessed copy to the
// second: the first one over the copy as well cost time and read nothing more.
void TestImageProcessor::firstFrameCostsEachQrDecoderOnePass()
{
    const Recognizer* recognizer = m_processor->recognizer();
    QVERIFY(recognizer);
    Recorder r(m_processor);
    m_processor->onScanStartStop(true);
    // The counters run on over the life of the shared recognizer, so only the difference counts.
    // The picture holds a code line and no QR code, so the first decoder finds nothing and the
    // second gets its turn.
    const Recognizer::QrPasses before = recognizer->qrPasses();
    m_processor->onFrame(picture("codeline.png"));
    QCOMPARE(recognizer->qrPasses().zxing - before.zxing, 1);
    QCOMPARE(recognizer->qrPasses().zbar - before.zbar, 1);
    // Closes the scan so that the next test starts from an idle processor.
    m_processor->onScanStartStop(false);
}

void TestImageProcessor::scanWithoutFramesGivesEmptyResult()
{
    Recorder r(m_processor);
    m_processor->onScanStartStop(true);
    m_processor->onScanStartStop(false);
    // In a scan that ends without a QR code, "scan-" comes before the result, because reading the
    // canvas starts at the stop.
    QCOMPARE(r.events, (QStringList{"scan+", "scan-", "result"}));
    QVERIFY(r.lastImage.isEmpty());
}

// A picture offered as the one frame of a scan, as the device's playback of
// a picture file does.
void TestImageProcessor::pictureIsStitchedAndRead_data()
{
    QTest::addColumn<QString>("file");
    // Holds the whole event text, not only the kinds, so it can be compared with the third event
    // as it stands.
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("code line, read glyph by glyph") << "codeline.png"
                                                    << "result Codeline" << QByteArray(kCodeline);
    // One glyph cut in two spoils the glyph-by-glyph reading; the whole line
    // read at once (it keeps the blank) validates.
    QTest::newRow("code line, read whole")
        << "codeline-split-glyph.png"
        << "result Codeline" << QByteArray("042>075329261265206427928775741+ 607621687>");
    QTest::newRow("IBAN behind its label") << "iban-label.png"
                                           << "result Iban IbanLabel" << QByteArray(kIban);
}

void TestImageProcessor::pictureIsStitchedAndRead()
{
    QFETCH(QString, file);
    QFETCH(QString, kinds);
    QFETCH(QByteArray, text);
    Recorder r(m_processor);
    m_processor->onScanStartStop(true);
    m_processor->onFrame(picture(file.toLatin1().constData()));
    m_processor->onScanStartStop(false);
    QCOMPARE(r.events, (QStringList{"scan+", "scan-", kinds}));
    const ScanItem& item = r.lastItems.first();
    QCOMPARE(item.text, text);
    QVERIFY(!item.failed);
    // dark ink on white, cut to what was classified
    QVERIFY(!r.lastImage.isEmpty());
    // More than half of the bytes have to be pure white. A picture with swapped polarity, or one
    // cut so tightly that ink prevails, would fail here.
    QVERIFY(r.lastImage.data.count(char(255)) > r.lastImage.data.size() / 2);
}

void TestImageProcessor::fullImageIbanWithLabel()
{
    // A full image needs no start or stop, so its result is the only event.
    Recorder r(m_processor);
    m_processor->onFullImage(picture("iban-label.png"));
    QCOMPARE(r.events, QStringList{"result Iban IbanLabel"});
    QCOMPARE(r.lastItems[0].text, QByteArray(kIban));
    QVERIFY(!r.lastItems[0].failed);
    // The items do not come in reading order: the IBAN is first, though its label stands to the
    // left of it and so has the smaller x. The event check above has made sure that both items
    // exist.
    QVERIFY(r.lastItems[1].x < r.lastItems[0].x);
}

// A canvas that holds a code line or an IBAN gets no QR decoder pass, and an
// IBAN that reads right at the first try is read once; a QR bill, with its
// lines of text around the code, still reads as a QR code.
void TestImageProcessor::canvasCostsWhatItsKindNeeds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<bool>("qrPasses");
    QTest::addColumn<int>("textReads");
    QTest::newRow("code line") << "codeline.png"
                               << "result Codeline" << false << 0;
    QTest::newRow("IBAN behind its label") << "iban-label.png"
                                           << "result Iban IbanLabel" << false << 1;
    QTest::newRow("QR bill") << "qr-bill.png"
                             << "result QrCode" << true << 0;
}

void TestImageProcessor::canvasCostsWhatItsKindNeeds()
{
    QFETCH(QString, file);
    QFETCH(QString, kinds);
    QFETCH(bool, qrPasses);
    QFETCH(int, textReads);
    const Recognizer* recognizer = m_processor->recognizer();
    QVERIFY(recognizer);
    Recorder r(m_processor);
    const Recognizer::QrPasses before = recognizer->qrPasses();
    const int readsBefore = recognizer->textReads();
    m_processor->onFullImage(picture(qPrintable(file)));
    QCOMPARE(r.events, QStringList{kinds});
    QVERIFY(!r.lastItems.first().failed);
    const int passes = recognizer->qrPasses().zxing - before.zxing + recognizer->qrPasses().zbar - before.zbar;
    QCOMPARE(passes > 0, qrPasses);
    QCOMPARE(recognizer->textReads() - readsBefore, textReads);
}

// At the end of a sweep over a code line only the last raw frame gets the
// first decoder; neither the stitcher's copy of that frame nor the canvas get
// a QR pass.
void TestImageProcessor::sweepEndCostsNoSecondQrDecoder()
{
    const ByteImage line = picture("codeline.png");
    constexpr int kFrameWidthPx = 160, kStepPx = 60;
    const Recognizer* recognizer = m_processor->recognizer();
    QVERIFY(recognizer);
    Recorder r(m_processor);
    m_processor->onScanStartStop(true);
    for (int x = 0; x + kFrameWidthPx <= line.width; x += kStepPx)
        m_processor->onFrame(line.subImage(x, 0, x + kFrameWidthPx - 1, line.height - 1));
    const Recognizer::QrPasses before = recognizer->qrPasses();
    m_processor->onScanStartStop(false);
    QCOMPARE(r.events.last(), QString("result Codeline"));
    QCOMPARE(recognizer->qrPasses().zxing - before.zxing, 1);
    QCOMPARE(recognizer->qrPasses().zbar - before.zbar, 0);
}

void TestImageProcessor::canvasSoFarIsReadForQrInTallFrames_data()
{
    QTest::addColumn<QString>("sweep");
    QTest::addColumn<bool>("findQr");
    QTest::addColumn<bool>("readWhileSweeping");
    QTest::newRow("QR code wider than a frame") << "qr" << true << true;
    QTest::newRow("code line in low frames") << "codeline" << true << false;
    // Nothing reads the code, and the sweep is still stitched and reported.
    QTest::newRow("QR code not looked for") << "qr" << false << false;
}

// Frames as high as a QR bill's have the canvas of the frames so far read
// for a code as they come, so that the code is read by the time the sweep
// ends; the frames of a line sweep cost no QR pass until the end.
void TestImageProcessor::canvasSoFarIsReadForQrInTallFrames()
{
    QFETCH(QString, sweep);
    QFETCH(bool, findQr);
    QFETCH(bool, readWhileSweeping);
    QList<ByteImage> frames;
    if (sweep == "qr") {
        frames = framesAcrossQr(fixtures::qrImage("SPC\n0200\n1\nCH4431999123000889012", ZXing::CharacterSet::UTF8, 5));
        QVERIFY(frames.first().height >= 160);
    } else {
        const ByteImage line = picture("codeline.png");
        for (int x = 0; x + 160 <= line.width; x += 60)
            frames << line.subImage(x, 0, x + 159, line.height - 1);
    }
    const Recognizer* recognizer = m_processor->recognizer();
    QVERIFY(recognizer);
    Recorder r(m_processor);
    m_processor->setFindQr(findQr);
    const auto restore = qScopeGuard([this] { m_processor->setFindQr(true); });
    m_processor->onScanStartStop(true);
    m_processor->onFrame(frames.first());
    const Recognizer::QrPasses afterFirst = recognizer->qrPasses();
    for (const ByteImage& frame : frames.mid(1))
        m_processor->onFrame(frame);
    QCOMPARE(r.events.filter("result").size(), readWhileSweeping ? 1 : 0);
    QCOMPARE(recognizer->qrPasses().zxing > afterFirst.zxing, readWhileSweeping);
    QCOMPARE(recognizer->qrPasses().zbar, afterFirst.zbar);
    m_processor->onScanStartStop(false);
    if (readWhileSweeping) {
        QCOMPARE(r.events.last(), QString("scan-"));
        QVERIFY(r.lastItems.first().text.endsWith("CH4431999123000889012"));
    } else {
        QVERIFY(r.events.last().startsWith("result "));
        QVERIFY(!r.events.last().contains("QrCode"));
        QVERIFY(!r.lastImage.isEmpty());
        if (sweep == "codeline")
            QCOMPARE(r.events.last(), QString("result Codeline"));
    }
}

void TestImageProcessor::handheldIbansAreRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("iban");
    // The label's I, 2 px wide at 18 px print, is no "I" to the engine on
    // its own; the whole word is.
    QTest::newRow("thin I of the label") << "iban-thin-i.png" << QByteArray("CH7204398790762751197");
    // The general engine reads "LI43" as "L143".
    QTest::newRow("LI read as L1") << "iban-li-misread.png" << QByteArray("LI4300187105286165318");
}

void TestImageProcessor::handheldIbansAreRead()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, iban);
    Recorder r(m_processor);
    m_processor->onFullImage(picture(qPrintable(file)));
    QCOMPARE(r.events, QStringList{"result Iban IbanLabel"});
    QCOMPARE(r.lastItems[0].text, iban);
    QVERIFY(!r.lastItems[0].failed);
}

void TestImageProcessor::plainTextIsUnknown()
{
    Recorder r(m_processor);
    m_processor->onFullImage(picture("plain-text.png"));
    QCOMPARE(r.events, QStringList{"result Unknown"});
    // An unknown item still carries its picture. This relies on unknown items being reported, the
    // setting scanWithoutResultReportsFailure turns off for a while and then sets to true again.
    QVERIFY(!r.lastItems.first().image.isEmpty());
}

void TestImageProcessor::missingOcrDataKeepsRunning_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<bool>("startLater");
    for (bool later : {false, true}) {
        const char* when = later ? ", engines started later" : "";
        QTest::newRow(qPrintable(QString("no data at all") + when)) << QStringList() << "eng" << later;
        QTest::newRow(qPrintable(QString("code-line data missing") + when))
            << QStringList{"eng"} << "codeline" << later;
    }
}

// The log names the file to install, at construction also where the engines
// start later: that is when the start of the application is logged.
void TestImageProcessor::missingOcrDataKeepsRunning()
{
    QFETCH(QStringList, present);
    QFETCH(QString, missing);
    QFETCH(bool, startLater);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("tessdata"));
    for (const QString& language : present) {
        const QString name = "/tessdata/" + language + ".traineddata";
        QVERIFY(QFile::link(qEnvironmentVariable("ZETTIK_BIN_DIR") + name, dir.path() + name));
    }
    if (!startLater)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% Cannot initialize tesseract for"));
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("^%%% ImageProcessor: OCR data missing or unreadable: .*/tessdata/" +
                                            missing + "\\.traineddata .*running without recognition$"));
    ImageProcessor p(nullptr, dir.path().toUtf8(),
                     startLater ? ImageProcessor::EngineStart::OnStartEngines
                                : ImageProcessor::EngineStart::AtConstruction);
    p.startEngines();
    QVERIFY(!p.hasRecognizer());
    p.applyCoreSettings(false, false);
    Recorder r(&p);
    p.onScanStartStop(true);
    p.onFrame(picture("codeline.png"));
    p.onScanStartStop(false);
    QCOMPARE(r.events.mid(0, 2), (QStringList{"scan+", "scan-"}));
}

// The engines' OpenMP settings must hold on the thread that reads, not only
// on the one that built the processor: no worker threads appear.
void TestImageProcessor::processorThreadReadsSingleThreaded()
{
    QThread thread;
    // Made without a parent, because Qt does not move an object that has one to another thread.
    // The settings are applied here, on the test thread, so that the reading below happens on a
    // thread that did not set them.
    auto* p = new ImageProcessor(nullptr, ocrDataPath());
    p->applyCoreSettings(false, false);
    p->moveToThread(&thread);
    thread.start();
    // An empty call that returns only once the new thread runs its event loop. Without it, the
    // thread might be missing from the first count and look like a worker in the second.
    QVERIFY(QMetaObject::invokeMethod(
        p, [] {}, Qt::BlockingQueuedConnection));
    const int before = processThreads();
    ScanResults items;
    QVERIFY(QMetaObject::invokeMethod(
        p,
        [p, &items] {
            // The connection is direct, as sender and context live on the same thread, so the
            // items are filled inside the blocking call. The test thread is waiting meanwhile,
            // which makes the plain reference enough.
            QObject::connect(p, &ImageProcessor::sigResult, p,
                             [&items](const ByteImage&, const ScanResults& r) { items = r; });
            p->onFullImage(picture("codeline.png"));
        },
        Qt::BlockingQueuedConnection));
    // Counted while the processor still exists and its thread still runs, since workers that
    // reading had started would still be there.
    const int after = processThreads();
    // Deleted on its own thread, then the thread is ended, and only then come the comparisons: a
    // QThread destroyed while running aborts the program.
    QVERIFY(QMetaObject::invokeMethod(
        p, [p] { delete p; }, Qt::BlockingQueuedConnection));
    thread.quit();
    thread.wait();
    QCOMPARE(items.value(0).text, QByteArray(kCodeline));
    QCOMPARE(after, before);
}

void TestImageProcessor::enginesStartOnceOnTheirThread_data()
{
    QTest::addColumn<bool>("started"); // startEngines() called before the scan

    QTest::newRow("started before the scan") << true;
    // The application starts them a moment after its tray icon shows; a
    // scan that comes first must not go unread.
    QTest::newRow("started by the scan") << false;
}

// The application builds the processor before the tray icon shows: the
// language data is read on the processor's thread, once, with the settings
// given before, and the first scan finds the engines up.
void TestImageProcessor::enginesStartOnceOnTheirThread()
{
    QFETCH(bool, started);
    QThread thread;
    auto* p = new ImageProcessor(nullptr, ocrDataPath(), ImageProcessor::EngineStart::OnStartEngines);
    QVERIFY(!p->hasRecognizer());
    const int before = Recognizer::textDataLoads();
    p->applyCoreSettings(false, true);
    p->setRclAllFonts(true);
    p->setOcrLang("eng");
    p->setRclAllFonts(false);
    QCOMPARE(Recognizer::textDataLoads(), before);
    p->moveToThread(&thread);
    thread.start();
    QThread* engineThread = nullptr;
    ScanResults items;
    QVERIFY(QMetaObject::invokeMethod(
        p,
        [p, started, &engineThread, &items] {
            if (started) {
                p->startEngines();
                p->startEngines();
            }
            QObject::connect(p, &ImageProcessor::sigResult, p,
                             [&items](const ByteImage&, const ScanResults& r) { items = r; });
            p->onScanStartStop(true);
            engineThread = p->recognizer() ? p->recognizer()->thread() : nullptr;
            p->onFrame(picture("codeline.png"));
            p->onScanStartStop(false);
        },
        Qt::BlockingQueuedConnection));
    const int loads = Recognizer::textDataLoads() - before;
    QVERIFY(QMetaObject::invokeMethod(
        p, [p] { delete p; }, Qt::BlockingQueuedConnection));
    thread.quit();
    thread.wait();
    QCOMPARE(loads, 1);
    QCOMPARE(engineThread, &thread);
    QCOMPARE(items.value(0).text, QByteArray(kCodeline));
}

void TestImageProcessor::qrTextDecodedOnEveryPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("charset");
    QTest::addColumn<QString>("text");
    // The bytes are UTF-8 here too (é is C3 A9); what differs between the rows is the character
    // set handed to the fixture. The result is compared as UTF-8 in both cases.
    const QByteArray latin1 = "BCD\n002\n2\nSCT\n\nCaf\xC3\xA9 R\xC3\xA9sum\xC3\xA9";
    const QString cafe = QString::fromUtf8("Caf\xC3\xA9 R\xC3\xA9sum\xC3\xA9");
    for (const char* path : {"first frame", "last frame", "stitched", "full image"})
        QTest::newRow(qPrintable(QString("Latin-1, ") + path))
            << path << latin1 << int(ZXing::CharacterSet::ISO8859_1) << cafe;
    // Beyond Latin-1 the text stays whole (the keyboard types any character).
    const QByteArray utf8 = "BCD\n002\n1\nSCT\n\n\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x82\xAC";
    // The "d" is written as \x64 because a hex escape takes every hex digit that follows: after
    // \xB3, a plain "d" would become part of the number.
    QTest::newRow("UTF-8, first frame") << "first frame" << utf8 << int(ZXing::CharacterSet::UTF8)
                                        << QString::fromUtf8("\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x82\xAC");
}

void TestImageProcessor::qrTextDecodedOnEveryPath()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, source);
    QFETCH(int, charset);
    QFETCH(QString, text);
    const ByteImage qr = fixtures::qrImage(source.toStdString(), ZXing::CharacterSet(charset), 5);
    Recorder r(m_processor);
    if (path == "full image") {
        m_processor->onFullImage(qr);
    } else {
        QList<ByteImage> frames{qr};
        // The blank frame has the size of the code and takes the place of the first frame, so the
        // code has to be found in a later one.
        if (path == "last frame")
            frames = {blankFrame(qr.width, qr.height), qr};
        else if (path == "stitched")
            frames = framesAcrossQr(qr);
        m_processor->onScanStartStop(true);
        for (const ByteImage& frame : frames)
            m_processor->onFrame(frame);
        m_processor->onScanStartStop(false);
    }
    // The scan events are left out, because they differ by path: a full image has none, and a code
    // in the first frame reports before "scan-".
    QCOMPARE(r.events.filter("result"), QStringList{"result QrCode"});
    QVERIFY2(QString::fromUtf8(r.lastItems.first().text).endsWith(text), r.lastItems.first().text.constData());
}

void TestImageProcessor::scanWithoutResultReportsFailure_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("returnUnknown");
    QTest::newRow("blank frame") << QString() << true;
    QTest::newRow("plain text, unknown not reported") << "plain-text.png" << false;
}

// Every ended scan gets exactly one result; a failed one has no image and no
// items, so that the device hears that nothing was read.
void TestImageProcessor::scanWithoutResultReportsFailure()
{
    QFETCH(QString, file);
    QFETCH(bool, returnUnknown);
    // The blank frame fails even with unknown items allowed; plain text fails only because they
    // are turned off.
    m_processor->setReturnUnknown(returnUnknown);
    Recorder r(m_processor);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^!!! ImageProcessor: scan failed: "));
    m_processor->onScanStartStop(true);
    m_processor->onFrame(file.isEmpty() ? blankFrame() : picture(file.toLatin1().constData()));
    m_processor->onScanStartStop(false);
    m_processor->onScanStartStop(false); // a stray stop reports nothing more
    // Put back before the comparisons, since a failed one returns and would leave the shared
    // processor changed for the tests that follow.
    m_processor->setReturnUnknown(true);
    QCOMPARE(r.events, (QStringList{"scan+", "scan-", "result", "scan-"}));
    QVERIFY(r.lastImage.isEmpty());
}

void TestImageProcessor::exceptionInFrameFailsScan_data()
{
    QTest::addColumn<bool>("outOfMemory");
    QTest::newRow("std::bad_alloc") << true;
    QTest::newRow("cv::Exception") << false;
}

void TestImageProcessor::exceptionInFrameFailsScan()
{
    QFETCH(bool, outOfMemory);
    Recorder r(m_processor);
    // The inspector runs within onFrame, so what it throws stands for a failure while a frame is
    // handled. Both types derive from std::exception.
    m_processor->setFrameInspector([outOfMemory](const ByteImage&) {
        if (outOfMemory)
            throw std::bad_alloc();
        throw cv::Exception(cv::Error::StsError, "frame", "test", __FILE__, __LINE__);
    });
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% ImageProcessor::onFrame: exception: "));
    QTest::ignoreMessage(QtWarningMsg, "!!! ImageProcessor: scan failed: exception in onFrame");
    m_processor->onScanStartStop(true);
    m_processor->onFrame(picture("codeline.png"));
    // A second frame after the failure: the scan still has to end with a single empty result.
    m_processor->onFrame(picture("codeline.png"));
    m_processor->onScanStartStop(false);
    // Removed before the comparison, or a failure there would leave later tests with an inspector
    // that throws.
    m_processor->setFrameInspector(nullptr);
    QCOMPARE(r.events, (QStringList{"scan+", "scan-", "result"}));
    QVERIFY(r.lastImage.isEmpty());

    // The next scan is read as usual.
    m_processor->onScanStartStop(true);
    m_processor->onFrame(picture("codeline.png"));
    m_processor->onScanStartStop(false);
    QCOMPARE(r.events.last(), QString("result Codeline"));
}

void TestImageProcessor::framesBeyondBoundFailScan_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("printed");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("dropped");
    // Narrow blank frames, so that even laid side by side they fit the canvas
    // and every frame within the bound reaches the stitcher.
    QTest::newRow("as many frames as may wait") << 24 << 6 << false << ImageProcessor::kMaxFramesInFlight << false;
    QTest::newRow("more frames than may wait") << 24 << 6 << false << ImageProcessor::kMaxFramesInFlight + 5 << true;
    // The largest frames the device sends, at rest: each one a megabyte.
    QTest::newRow("as many bytes as may wait") << 1000 << 1000 << true << 16 << false;
    QTest::newRow("more bytes than may wait") << 1000 << 1000 << true << 17 << true;
    // A picture offered as a scan's one frame, as a file on the command line is.
    QTest::newRow("a picture of more bytes, none waiting") << 4000 << 4400 << false << 1 << false;
}

// The processor thread is held up while the device posts frames; frames
// beyond the bound are dropped, said once, and fail their scan, which still
// gets its one result. Its frames that were already waiting are not matched
// any more: the scan cannot be read from them.
void TestImageProcessor::framesBeyondBoundFailScan()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, printed);
    QFETCH(int, frames);
    QFETCH(bool, dropped);
    const ByteImage frame =
        printed ? printedFrame(quint16(width), quint16(height)) : blankFrame(quint16(width), quint16(height));
    HeldProcessor held;
    Recorder r(held.p);
    int seen = 0;
    held.p->setFrameInspector([&seen](const ByteImage&) { ++seen; });
    held.p->postScanStartStop(true);
    for (int i = 0; i < frames; ++i)
        held.p->postFrame(frame);
    held.p->postScanStartStop(false);
    if (dropped) {
        QTest::ignoreMessage(QtCriticalMsg,
                             "%%% ImageProcessor: frames dropped, more than 128 frames or 16 MiB were waiting");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^!!! ImageProcessor: scan failed: frames dropped"));
    }
    held.release();
    QTRY_COMPARE(r.events.filter("result").size(), 1);
    held.stop();
    QCOMPARE(seen, dropped ? 0 : frames);
}

// A scan that lost frames is failed alone: the scan queued before it is read
// from all its frames, and so is the one after it.
void TestImageProcessor::droppedFramesFailOnlyTheirScan()
{
    const ByteImage qr = picture("qr-bill.png");
    HeldProcessor held;
    Recorder r(held.p);
    int seen = 0;
    held.p->setFrameInspector([&seen](const ByteImage&) { ++seen; });
    held.p->postScanStartStop(true);
    held.p->postFrame(qr);
    held.p->postScanStartStop(false);
    held.p->postScanStartStop(true);
    for (int i = 0; i < ImageProcessor::kMaxFramesInFlight + 5; ++i)
        held.p->postFrame(blankFrame(24, 6));
    held.p->postScanStartStop(false);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% ImageProcessor: frames dropped"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^!!! ImageProcessor: scan failed: frames dropped"));
    held.release();
    QTRY_COMPARE(r.events.filter("result").size(), 2);
    held.p->postScanStartStop(true);
    held.p->postFrame(qr);
    held.p->postScanStartStop(false);
    QTRY_COMPARE(r.events.filter("result").size(), 3);
    held.stop();
    QCOMPARE(r.events.filter("result"), (QStringList{"result QrCode", "result", "result QrCode"}));
    QCOMPARE(seen, 2);
}

void TestImageProcessor::framesAtRestEndTheScan_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("frames");
    QTest::newRow("the largest frame, over and over") << 1000 << 1000 << 200;
    QTest::newRow("a strip, the hand at rest") << 320 << 96 << 1000;
}

// The same frame again and again is the hand at rest and is not kept, but
// its matching costs as much as any other's: the scan ends, failed, once its
// frames pass the stitcher's pixel budget, and no frame after that is matched.
void TestImageProcessor::framesAtRestEndTheScan()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, frames);
    const ByteImage frame = printedFrame(quint16(width), quint16(height));
    Recorder r(m_processor);
    int seen = 0;
    m_processor->setFrameInspector([&seen](const ByteImage&) { ++seen; });
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("^%%% Stitcher: more than \\d+ pixels of frames; scan dropped"));
    QTest::ignoreMessage(QtWarningMsg, "!!! ImageProcessor: scan failed: stitching gave no image");
    m_processor->onScanStartStop(true);
    for (int i = 0; i < frames; ++i)
        m_processor->onFrame(frame);
    m_processor->onScanStartStop(false);
    m_processor->setFrameInspector(nullptr);
    QCOMPARE(r.events, (QStringList{"scan+", "scan-", "result"}));
    QVERIFY(r.lastImage.isEmpty());
    // The frames within the budget, and the one that passed it.
    QCOMPARE(seen, int(Stitcher::kMaxScanPixels / (width * height)) + 1);
}

// Runs on a QCoreApplication, without a display. The .moc file is included below because the class
// with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestImageProcessor)
#include "tst_imageprocessor.moc"
