#include "imaging/ImageProcessor.h"

#include "imaging/CanvasLimits.h"
#include "imaging/Classifier.h"
#include "imaging/CodelineReader.h"
#include "imaging/IbanReading.h"
#include "imaging/Preprocessor.h"
#include "imaging/QrText.h"
#include "imaging/Recognizer.h"
#include "imaging/Stitcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutexLocker>

#include <exception>

namespace {

constexpr uchar kBinOtsu = 1;
constexpr uchar kBinAdaptiveMean = 4;
constexpr uchar kRotationQuarterTurn = 1;
constexpr uchar kRotationHalfTurn = 2;

const ScanItem* firstOfKind(const ScanResults& items, ScanItemKind kind, int* index = nullptr)
{
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].kind == kind) {
            if (index)
                *index = i;
            return &items[i];
        }
    }
    return nullptr;
}

} // namespace

ImageProcessor::ImageProcessor(QObject* parent, const QByteArray& dataPath, EngineStart engineStart)
    : QObject(parent), m_dataPath(dataPath)
{
    registerScanResultsMetaType();
    ByteImage::registerMetaType();
    m_preprocessor = new Preprocessor(this);
    m_stitcher = new Stitcher(this);
    m_classifier = new Classifier(this);
    m_classifier->setFindQr(true);
    if (engineStart == EngineStart::AtConstruction) {
        startEngines();
        return;
    }
    // Missing data is said at once, as a failed start would say it; only
    // reading the data waits for the processor's thread.
    const QString missing = Recognizer::missingDataFile(dataPath);
    if (!missing.isEmpty()) {
        m_enginesTried = true;
        logMissingData(missing);
    }
}

void ImageProcessor::logMissingData(const QString& file)
{
    // Without OCR data the application still runs (device management,
    // settings); scans then only report what needs no reading.
    qCritical().noquote() << "%%% ImageProcessor: OCR data missing or unreadable:" << file
                          << "; running without recognition";
}

void ImageProcessor::startEngines()
{
    QMutexLocker lock(&m_mutex);
    if (m_enginesTried)
        return;
    m_enginesTried = true;
    try {
        m_recognizer = new Recognizer(this, m_dataPath, m_numberDawg);
    } catch (const OcrDataError& e) {
        logMissingData(e.file());
        m_recognizer = nullptr;
    }
    if (m_recognizer) {
        m_recognizer->setLanguage(m_ocrLang, m_numberDawg);
        m_recognizer->setQrPrep(m_qrPrep);
    }
    m_stitcher->setRecognizer(m_recognizer);
    m_classifier->setRecognizer(m_recognizer);
}

ImageProcessor::~ImageProcessor() = default;

void ImageProcessor::applyCoreSettings(bool rotate90, bool rclAllFonts)
{
    setFindIbanInText(true);
    setAcceptTextResult(false);
    setReturnUnknown(true);
    setCropping(0, 0, 0, 0);
    setCorrelationOverlap(kCoreOverlapHPx, kCoreOverlapVPx);
    setThresAlgo(kBinOtsu);
    setQrPrep(false);
    setStitchAlgo("Default");
    setRotation(rotate90 ? kRotationQuarterTurn : 0);
    setRclAllFonts(rclAllFonts);
}

void ImageProcessor::postScanStartStop(bool start)
{
    if (start)
        m_postedScans.fetch_add(1);
    QMetaObject::invokeMethod(
        this, [this, start] { onScanStartStop(start); }, Qt::QueuedConnection);
}

void ImageProcessor::postFrame(const ByteImage& frame)
{
    const qint64 bytes = frame.data.size();
    const int scan = m_postedScans.load();
    const int waiting = m_framesInFlight.fetch_add(1);
    const qint64 waitingBytes = m_bytesInFlight.fetch_add(bytes);
    if (waiting > 0 && (waiting >= kMaxFramesInFlight || waitingBytes + bytes > kMaxBytesInFlight)) {
        m_framesInFlight.fetch_sub(1);
        m_bytesInFlight.fetch_sub(bytes);
        // One marker per burst of drops, queued behind the frames that made
        // it, so that it fails the scan those frames belong to even when all
        // of them have been handled before.
        if (m_droppedScan.exchange(scan) != scan)
            QMetaObject::invokeMethod(
                this, [this, scan] { onFramesDropped(scan); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, frame, bytes, scan] {
            m_framesInFlight.fetch_sub(1);
            m_bytesInFlight.fetch_sub(bytes);
            takeFrame(frame, m_droppedScan.load() == scan);
        },
        Qt::QueuedConnection);
}

void ImageProcessor::setFrameInspector(std::function<void(const ByteImage&)> inspector)
{
    QMutexLocker lock(&m_mutex);
    m_frameInspector = std::move(inspector);
}

void ImageProcessor::setCodelineReadHook(CodelineReadHook hook)
{
    QMutexLocker lock(&m_mutex);
    m_codelineReadHook = std::move(hook);
}

void ImageProcessor::onFramesDropped(int postedScan)
{
    QMutexLocker lock(&m_mutex);
    // A later burst of the same scan posts no marker of its own while this
    // one waits; one of another scan has replaced the number and its marker.
    m_droppedScan.compare_exchange_strong(postedScan, -1);
    failForDroppedFrames();
}

void ImageProcessor::failForDroppedFrames()
{
    if (m_reported || !m_failure.isEmpty())
        return;
    m_failure = QStringLiteral("frames dropped, more than %1 frames or %2 MiB were waiting")
                    .arg(kMaxFramesInFlight)
                    .arg(kMaxBytesInFlight / (qint64{1024} * 1024));
    qCritical().noquote() << "%%% ImageProcessor:" << m_failure;
}

bool ImageProcessor::guarded(const char* slot, const std::function<void()>& work)
{
    QString what;
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
        what = QStringLiteral("unknown exception");
    }
    qCritical().noquote() << "%%% ImageProcessor::" + QString::fromLatin1(slot) + ": exception:" << what;
    m_stitcher->abort();
    m_results.clear();
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("exception in %1").arg(QString::fromLatin1(slot));
    return false;
}

void ImageProcessor::report(const ByteImage& image, const ScanResults& results)
{
    m_reported = true;
    emit sigResult(image, results);
}

// The failed form of a result: no image and no items, as when stitching gives
// no image; the core answers it with the device's failure feedback.
void ImageProcessor::reportFailed(const QString& why)
{
    qWarning().noquote() << "!!! ImageProcessor: scan failed:" << why;
    m_results.clear();
    m_scanImage.clear();
    report(ByteImage(), ScanResults());
}

// Every QR payload, wherever it was read, becomes text the same way: the
// character set a transfer payload names, UTF-8 otherwise.
void ImageProcessor::appendQrItem(const ByteImage& image, const QRect& rect, const QByteArray& payload)
{
    ScanItem item;
    item.image = image;
    item.x = rect.left();
    item.y = rect.top();
    item.kind = ScanItemKind::QrCode;
    item.text = decodeQrText(payload).toUtf8();
    m_results.append(item);
}

bool ImageProcessor::tryQrOnFrame(const ByteImage& frame, bool wholePicture)
{
    if (!m_classifier->findQr() || !m_recognizer)
        return false;
    // The first decoder only: ZBar reads the preprocessed copy of the first
    // frame in the stitcher and the stitched canvas at the end. A ZBar pass
    // over the raw frame as well cost 3-7 ms a frame and read no QR bill of
    // the corpus that these miss (40 of 40 either way).
    QRect rect;
    const QByteArray payload =
        wholePicture ? m_recognizer->readQrInPicture(frame, &rect) : m_recognizer->readQrWithZxing(frame, &rect);
    if (payload.isEmpty())
        return false;
    appendQrItem(frame, rect, payload);
    m_scanImage = frame;
    report(m_scanImage, m_results);
    return true;
}

bool ImageProcessor::collectStitcherQr()
{
    QRect rect;
    const QByteArray payload = m_stitcher->qrPayload(&rect);
    if (!m_classifier->findQr() || payload.isEmpty())
        return false;
    const ByteImage preview = m_stitcher->preview();
    appendQrItem(preview.subImage(rect.left(), rect.top(), rect.right(), rect.bottom()), rect, payload);
    m_scanImage = preview;
    return true;
}

bool ImageProcessor::classifyImage(const ByteImage& image)
{
    if (m_preprocessor->autoThres())
        return m_classifier->classify(image);
    ByteImage copy = image;
    m_preprocessor->invertImage(copy);
    m_preprocessor->binarize(copy);
    return m_classifier->classify(copy);
}

void ImageProcessor::onScanStartStop(bool start)
{
    // A scan that comes before the engines were started starts them.
    if (start)
        startEngines();
    QMutexLocker lock(&m_mutex);
    emit sigScan(start);
    if (start) {
        m_results.clear();
        m_scanImage.clear();
        m_lastFrame.clear();
        m_failure.clear();
        m_reported = false;
        m_stitcher->start();
        m_preprocessor->resetStats();
        return;
    }
    if (m_reported)
        return;
    if (!guarded("onScanStartStop", [this] { endScan(); }) && !m_reported)
        reportFailed(m_failure);
}

void ImageProcessor::endScan()
{
    if (!m_failure.isEmpty()) {
        m_stitcher->abort();
        reportFailed(m_failure);
        return;
    }
    // A scan of one frame had that frame read when it came.
    if (m_stitcher->isCollecting() && m_preprocessor->frameCount() > 1 && tryQrOnFrame(m_lastFrame)) {
        m_stitcher->abort();
        return;
    }
    // The last frame has had the first decoder above; the stitcher's own
    // check of its copy would add both decoders again before the canvas
    // gets them from the classifier, which leaves them out where the canvas
    // shows a code line or an IBAN and nothing like a QR code.
    if (!m_stitcher->finish(Stitcher::LastFrameQr::Skip))
        reportFailed(QStringLiteral("stitching gave no image"));
    else if (collectStitcherQr())
        report(m_scanImage, m_results);
    else if (!classifyImage(m_stitcher->preview()))
        reportFailed(QStringLiteral("nothing to classify in the image"));
    else
        recognize();
}

void ImageProcessor::onFrame(const ByteImage& frame)
{
    takeFrame(frame, false);
}

void ImageProcessor::takeFrame(const ByteImage& frame, bool scanLostFrames)
{
    QMutexLocker lock(&m_mutex);
    m_lastFrame = frame;
    if (scanLostFrames)
        failForDroppedFrames();
    // After a failure the rest of the scan is skipped, so that a backlog
    // drains quickly.
    if (!m_stitcher->isCollecting() || !m_failure.isEmpty())
        return;
    guarded("onFrame", [this, &frame] { processFrame(frame); });
}

void ImageProcessor::processFrame(const ByteImage& frame)
{
    if (m_frameInspector)
        m_frameInspector(frame);
    if (m_preprocessor->frameCount() == 0) {
        if (tryQrOnFrame(frame)) {
            m_stitcher->abort();
            return;
        }
        // The same decoder over the preprocessed copy has read no QR bill of
        // the corpus that the raw frame did not give it.
        m_stitcher->setFirstFrameReadRaw(m_classifier->findQr() && m_recognizer);
    }
    const bool first = m_preprocessor->frameCount() == 0;
    ByteImage copy = frame;
    m_preprocessor->preprocess(copy);
    // A first frame the canvas cannot hold is no strip of a sweep but a
    // picture (a page, a photo): it is read whole, as it is.
    if (first && !CanvasLimits::fitsCanvasUpright(copy.width, copy.height)) {
        m_stitcher->abort();
        if (!tryQrOnFrame(frame, true))
            readWholeImage(copy);
        return;
    }
    if (m_stitcher->addImage(copy) && collectStitcherQr())
        report(m_scanImage, m_results);
    else if (m_stitcher->isCollecting())
        emit sigPreview(m_stitcher->preview());
}

void ImageProcessor::onFullImage(ByteImage image)
{
    QMutexLocker lock(&m_mutex);
    m_results.clear();
    const bool ok = guarded("onFullImage", [this, &image] {
        ByteImage copy = image;
        m_preprocessor->preprocess(copy);
        if (!classifyImage(copy))
            m_results.append(ScanItem());
        recognize();
    });
    if (!ok)
        reportFailed(QStringLiteral("exception in onFullImage"));
}

void ImageProcessor::readWholeImage(const ByteImage& preprocessed)
{
    if (classifyImage(preprocessed))
        recognize();
    else
        reportFailed(QStringLiteral("nothing to classify in the image"));
}

void ImageProcessor::recognize()
{
    const ScanResults& found = m_classifier->items();
    m_scanImage = m_classifier->image();

    if (const ScanItem* qr = firstOfKind(found, ScanItemKind::QrCode)) {
        ScanItem item = *qr;
        item.text = decodeQrText(qr->text).toUtf8();
        m_results.append(item);
    } else if (!recognizeIban(found) && !recognizeCodeline(found)) {
        if (const ScanItem* text = firstOfKind(found, ScanItemKind::Text)) {
            recognizeText(*text);
        } else if (const ScanItem* unknown = firstOfKind(found, ScanItemKind::Unknown)) {
            if (!recognizeUnlabelledIban(*unknown) && m_returnUnknown)
                m_results.append(*unknown);
        }
    }
    if (!m_results.isEmpty())
        report(m_scanImage, m_results);
    else
        reportFailed(QStringLiteral("nothing reportable found"));
}

bool ImageProcessor::recognizeIban(const ScanResults& found)
{
    int index = -1;
    const ScanItem* s = firstOfKind(found, ScanItemKind::Iban, &index);
    if (!s)
        return false;
    m_results.append(readLabelledIban(m_recognizer, *s, m_classifier->ibanPieces(index), m_scanImage));
    if (index + 1 < found.size() && found[index + 1].kind == ScanItemKind::IbanLabel)
        m_results.append(found[index + 1]);
    return true;
}

bool ImageProcessor::recognizeCodeline(const ScanResults& found)
{
    // Of several code-line regions the one with the most glyphs, or the
    // widest, is read.
    int chosen = -1;
    size_t chosenGlyphs = 0;
    for (int i = 0; i < found.size(); ++i) {
        if (found[i].kind != ScanItemKind::Codeline)
            continue;
        const size_t glyphs = m_classifier->codelineGlyphs(i).size();
        if (chosen < 0 || glyphs > chosenGlyphs || found[i].image.width > found[chosen].image.width) {
            chosen = i;
            chosenGlyphs = glyphs;
        }
    }
    if (chosen < 0)
        return false;
    ScanItem item = found[chosen];
    CodelineReading reading;
    if (m_recognizer) {
        const std::vector<cv::Rect>& glyphs = m_classifier->codelineGlyphs(chosen);
        const CodelineRead read = [&] { return readCutCodeline(*m_recognizer, item.image, glyphs, m_rclAllFonts); };
        reading = m_codelineReadHook ? m_codelineReadHook(item.image, read) : read();
    } else {
        reading.text = QByteArray(int(chosenGlyphs), '?');
    }
    item.text = reading.text;
    item.failed = !reading.valid;
    m_results.append(item);
    return true;
}

void ImageProcessor::recognizeText(const ScanItem& text)
{
    if (m_recognizer && m_classifier->findIban() && m_findIbanInText)
        m_results += ibansInText(*m_recognizer, text.image, true);
    if (m_results.isEmpty() && m_acceptTextResult) {
        ScanItem item = text;
        item.kind = ScanItemKind::Text;
        item.text = m_recognizer ? m_recognizer->readAnyText(text.image) : QByteArray();
        m_results.append(item);
    }
    if (m_results.isEmpty() && m_returnUnknown) {
        ScanItem item = text;
        item.kind = ScanItemKind::Unknown;
        m_results.append(item);
    }
}

// A line of small print (an IBAN under 28 px or so) gives the line detector
// too few long edges to count as text, and its "IBAN" label may break into
// pieces the classifier does not chain; the number is then looked for by its
// own shape. Only a number that passes its check is taken: what is left
// unexplained here is no IBAN the user meant to scan.
bool ImageProcessor::recognizeUnlabelledIban(const ScanItem& rest)
{
    if (!m_recognizer || !m_classifier->findIban() || !m_findIbanInText || rest.image.isEmpty())
        return false;
    const ScanResults items = ibansInText(*m_recognizer, rest.image, false);
    m_results += items;
    return !items.isEmpty();
}

void ImageProcessor::setFindCodeline(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_classifier->setFindCodeline(on);
}

void ImageProcessor::setFindIban(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_classifier->setFindIban(on);
}

void ImageProcessor::setFindQr(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_classifier->setFindQr(on);
    m_stitcher->setFindQr(on);
}

void ImageProcessor::setFinds(bool codeline, bool qr, bool iban, bool text)
{
    QMutexLocker lock(&m_mutex);
    m_classifier->setFindCodeline(codeline);
    m_classifier->setFindQr(qr);
    m_stitcher->setFindQr(qr);
    m_classifier->setFindIban(iban);
    m_acceptTextResult = text;
}

void ImageProcessor::setFindIbanInText(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_findIbanInText = on;
}

void ImageProcessor::setAcceptTextResult(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_acceptTextResult = on;
}

void ImageProcessor::setReturnUnknown(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_returnUnknown = on;
}

void ImageProcessor::setMinSize(int w, int h)
{
    QMutexLocker lock(&m_mutex);
    m_classifier->setMinSize(w, h);
}

void ImageProcessor::setOneGlyphPerBox(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_classifier->setOneGlyphPerBox(on);
}

void ImageProcessor::setCorrelationOverlap(ushort hori, ushort verti)
{
    QMutexLocker lock(&m_mutex);
    m_stitcher->setOverlap(hori, verti);
}

void ImageProcessor::setMaxTrials(uchar n)
{
    QMutexLocker lock(&m_mutex);
    m_stitcher->setMaxTrials(n);
}

void ImageProcessor::setStitchAlgo(const QByteArray& name)
{
    QMutexLocker lock(&m_mutex);
    m_stitcher->setAlgorithm(name);
}

void ImageProcessor::setThresAlgo(uchar algo)
{
    QMutexLocker lock(&m_mutex);
    m_preprocessor->onSetBinAlgo(algo);
}

void ImageProcessor::setAdaptive(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_preprocessor->onSetBinAlgo(on ? kBinAdaptiveMean : kBinOtsu);
}

void ImageProcessor::setThresAfterStitch(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_preprocessor->onSetAutoThres(!on);
}

void ImageProcessor::setRotation(uchar rot)
{
    QMutexLocker lock(&m_mutex);
    m_preprocessor->onSetRotation(rot);
}

void ImageProcessor::setFlipCrop(bool flip, bool crop)
{
    QMutexLocker lock(&m_mutex);
    m_preprocessor->onSetRotation(flip ? kRotationHalfTurn : 0);
    m_preprocessor->onSetCropToRect(crop);
}

void ImageProcessor::setCropping(ushort left, ushort top, ushort right, ushort bottom)
{
    QMutexLocker lock(&m_mutex);
    m_preprocessor->onSetCropping(left, top, right, bottom);
}

void ImageProcessor::setQrPrep(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_qrPrep = on;
    if (m_recognizer)
        m_recognizer->setQrPrep(on);
}

void ImageProcessor::setOcrLang(const QByteArray& lang)
{
    QMutexLocker lock(&m_mutex);
    useLanguage(lang, true);
}

void ImageProcessor::setRclAllFonts(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_rclAllFonts = on;
    useLanguage("eng", !on);
}

void ImageProcessor::useLanguage(const QByteArray& lang, bool numberDawg)
{
    // Kept for engines started later, which take it on at their start.
    m_ocrLang = lang;
    m_numberDawg = numberDawg;
    if (m_recognizer)
        m_recognizer->setLanguage(lang, numberDawg);
}
