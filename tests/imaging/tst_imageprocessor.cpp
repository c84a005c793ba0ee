#include "imaging/ImageProcessor.h"

#include <QtTest>

namespace {

const char kIban[] = "CH6000316788437037424";
const char kCodeline[] = "042>075329261265206427928775741+607621687>";

QString dataFile(const char* name)
{
    return qEnvironmentVariable("ZETTIK_SOURCE_DIR") + "/tests/data/" + name;
}

ByteImage picture(const char* name)
{
    ByteImage image;
    if (!image.load(dataFile(name)))
        qFatal("missing test picture %s", name);
    return image;
}

QByteArray ocrDataPath()
{
    return qEnvironmentVariable("ZETTIK_BIN_DIR").toUtf8();
}

// The order in which the processor's signals arrive, with the kinds of the
// items of each result.
class Recorder : public QObject
{
public:
    explicit Recorder(ImageProcessor* p)
    {
        connect(p, &ImageProcessor::sigScan, this, [this](bool start) { events << (start ? "scan+" : "scan-"); });
        connect(p, &ImageProcessor::sigResult, this, [this](const ByteImage& image, const ScanResults& items) {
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

} // namespace

class TestImageProcessor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void qrInFirstFrameEndsScan();
    void scanWithoutFramesGivesEmptyResult();
    void pictureIsStitchedAndRead_data();
    void pictureIsStitchedAndRead();
    void fullImageIbanWithLabel();
    void plainTextIsUnknown();
    void missingOcrDataKeepsRunning_data();
    void missingOcrDataKeepsRunning();

private:
    ImageProcessor* m_processor = nullptr;
};

void TestImageProcessor::initTestCase()
{
    registerScanResultsMetaType();
    m_processor = new ImageProcessor(this, ocrDataPath());
    QVERIFY2(m_processor->hasRecognizer(), "OCR data expected in $ZETTIK_BIN_DIR/tessdata");
    m_processor->applyCoreSettings(false, false);
}

void TestImageProcessor::qrInFirstFrameEndsScan()
{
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

void TestImageProcessor::scanWithoutFramesGivesEmptyResult()
{
    Recorder r(m_processor);
    m_processor->onScanStartStop(true);
    m_processor->onScanStartStop(false);
    QCOMPARE(r.events, (QStringList{"scan+", "scan-", "result"}));
    QVERIFY(r.lastImage.isEmpty());
}

// A picture offered as the one frame of a scan, as the device's playback of
// a picture file does.
void TestImageProcessor::pictureIsStitchedAndRead_data()
{
    QTest::addColumn<QString>("file");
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
    QVERIFY(r.lastImage.data.count(char(255)) > r.lastImage.data.size() / 2);
}

void TestImageProcessor::fullImageIbanWithLabel()
{
    Recorder r(m_processor);
    m_processor->onFullImage(picture("iban-label.png"));
    QCOMPARE(r.events, QStringList{"result Iban IbanLabel"});
    QCOMPARE(r.lastItems[0].text, QByteArray(kIban));
    QVERIFY(!r.lastItems[0].failed);
    QVERIFY(r.lastItems[1].x < r.lastItems[0].x);
}

void TestImageProcessor::plainTextIsUnknown()
{
    Recorder r(m_processor);
    m_processor->onFullImage(picture("plain-text.png"));
    QCOMPARE(r.events, QStringList{"result Unknown"});
    QVERIFY(!r.lastItems.first().image.isEmpty());
}

void TestImageProcessor::missingOcrDataKeepsRunning_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("missing");
    QTest::newRow("no data at all") << QStringList() << "eng";
    QTest::newRow("code-line data missing") << QStringList{"eng"} << "codeline";
}

// The log names the file to install.
void TestImageProcessor::missingOcrDataKeepsRunning()
{
    QFETCH(QStringList, present);
    QFETCH(QString, missing);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("tessdata"));
    for (const QString& language : present) {
        const QString name = "/tessdata/" + language + ".traineddata";
        QVERIFY(QFile::link(qEnvironmentVariable("ZETTIK_BIN_DIR") + name, dir.path() + name));
    }
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^%%% Cannot initialize tesseract for"));
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("^%%% ImageProcessor: OCR data missing or unreadable: .*/tessdata/" +
                                            missing + "\\.traineddata .*running without recognition$"));
    ImageProcessor p(nullptr, dir.path().toUtf8());
    QVERIFY(!p.hasRecognizer());
    p.applyCoreSettings(false, false);
    Recorder r(&p);
    p.onScanStartStop(true);
    p.onFrame(picture("codeline.png"));
    p.onScanStartStop(false);
    QCOMPARE(r.events.mid(0, 2), (QStringList{"scan+", "scan-"}));
}

QTEST_GUILESS_MAIN(TestImageProcessor)
#include "tst_imageprocessor.moc"
