#include "app/ScanPipeline.h"
#include "imaging/ImageProcessor.h"
#include "imaging/Recognizer.h"

#include <QTest>

// The application starts its pipeline before the tray icon shows and its
// engines later, behind the settings it gives at start: the language data
// is read once, with them, and not again when the engines come up.
class TestScanPipeline : public QObject
{
    Q_OBJECT

private slots:
    void enginesReadTheirDataOnce();
};

namespace {

// Whether the engines are up, asked on the processor's thread behind what
// it has been given.
bool enginesUp(ScanPipeline& pipeline)
{
    bool up = false;
    pipeline.onProcessor([&up](ImageProcessor* processor) { up = processor->hasRecognizer(); },
                         Qt::BlockingQueuedConnection);
    return up;
}

} // namespace

void TestScanPipeline::enginesReadTheirDataOnce()
{
    ScanPipeline pipeline(qgetenv("ZETTIK_BIN_DIR"));
    const int before = Recognizer::textDataLoads();
    // As the application core: all fonts for code lines at construction,
    // the language once the threads run, which changes the dictionaries.
    pipeline.processor()->applyCoreSettings(false, true);
    pipeline.start(false, ScanPipeline::Engines::OnStartEngines);
    pipeline.onProcessor([](ImageProcessor* processor) { processor->setOcrLang("eng"); });
    QVERIFY(!enginesUp(pipeline));
    pipeline.startEngines();
    QVERIFY(enginesUp(pipeline));
    QCOMPARE(Recognizer::textDataLoads() - before, 1);
}

QTEST_GUILESS_MAIN(TestScanPipeline)
#include "tst_scanpipeline.moc"
