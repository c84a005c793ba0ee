#include "imaging/ImageProcessor.h"

#include "imaging/Classifier.h"
#include "imaging/IbanSearch.h"
#include "imaging/Preprocessor.h"
#include "imaging/QrText.h"
#include "imaging/Recognizer.h"
#include "imaging/Stitcher.h"
#include "output/Codeline.h"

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

bool codelineValid(const QByteArray& text)
{
    if (text.trimmed().isEmpty())
        return false;
    CodelineRecord record;
    return parseCodeline(record, text) == 0;
}

const ScanItem* firstOfKind(const ScanResults& items, quint8 kind, int* index = nullptr)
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

ImageProcessor::ImageProcessor(QObject* parent, const QByteArray& dataPath) : QObject(parent)
{
    registerScanResultsMetaType();
    ByteImage::registerMetaType();
    m_preprocessor = new Preprocessor(this);
    try {
        m_recognizer = new Recognizer(this, dataPath);
    } catch (const std::exception& e) {
        // Without OCR data the application still runs (device management,
        // settings); scans then only report what needs no reading.
        const QString base = dataPath.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromUtf8(dataPath);
        const QString file =
            QString::fromUtf8(e.what()).contains("codeline") ? "codeline.traineddata" : "eng.traineddata";
        qCritical().noquote() << "%%% ImageProcessor: OCR data missing or unreadable:"
                              << QDir(base).absoluteFilePath("tessdata/" + file) << "(" << e.what()
                              << "); running without recognition";
        m_recognizer = nullptr;
    }
    m_stitcher = new Stitcher(this);
    m_classifier = new Classifier(this);
    m_stitcher->setRecognizer(m_recognizer);
    m_classifier->setRecognizer(m_recognizer);
    m_classifier->setFindQr(true);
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

bool ImageProcessor::tryQrOnFrame(const ByteImage& frame)
{
    if (!m_classifier->findQr() || !m_recognizer)
        return false;
    QRect rect;
    const QByteArray payload = m_recognizer->readQr(frame, &rect);
    if (payload.isEmpty())
        return false;
    ScanItem item;
    item.image = frame;
    item.x = rect.left();
    item.y = rect.top();
    item.kind = ScanItemKind::QrCode;
    item.text = payload;
    m_results.append(item);
    m_scanImage = frame;
    emit sigResult(m_scanImage, m_results);
    return true;
}

bool ImageProcessor::collectStitcherQr()
{
    QRect rect;
    const QByteArray payload = m_stitcher->qrPayload(&rect);
    if (!m_classifier->findQr() || payload.isEmpty())
        return false;
    const ByteImage preview = m_stitcher->preview();
    ScanItem item;
    item.image = preview.subImage(rect.left(), rect.top(), rect.right(), rect.bottom());
    item.x = rect.left();
    item.y = rect.top();
    item.kind = ScanItemKind::QrCode;
    item.text = payload;
    m_results.append(item);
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
    QMutexLocker lock(&m_mutex);
    emit sigScan(start);
    if (start) {
        m_results.clear();
        m_scanImage.clear();
        m_lastFrame.clear();
        m_stitcher->start();
        m_preprocessor->resetStats();
        return;
    }
    if (!m_results.isEmpty())
        return;
    if (m_stitcher->isCollecting() && tryQrOnFrame(m_lastFrame)) {
        m_stitcher->abort();
        return;
    }
    if (m_stitcher->finish()) {
        if (collectStitcherQr())
            emit sigResult(m_scanImage, m_results);
        else if (classifyImage(m_stitcher->preview()))
            recognize();
    } else {
        emit sigResult(ByteImage(), ScanResults());
    }
}

void ImageProcessor::onFrame(ByteImage frame)
{
    QMutexLocker lock(&m_mutex);
    m_lastFrame = frame;
    if (!m_stitcher->isCollecting())
        return;
    if (m_preprocessor->frameCount() == 0 && tryQrOnFrame(frame)) {
        m_stitcher->abort();
        return;
    }
    ByteImage copy = frame;
    m_preprocessor->preprocess(copy);
    if (m_stitcher->addImage(copy) && collectStitcherQr())
        emit sigResult(m_scanImage, m_results);
    else if (m_stitcher->isCollecting())
        emit sigPreview(m_stitcher->preview());
}

void ImageProcessor::onFullImage(ByteImage image)
{
    QMutexLocker lock(&m_mutex);
    m_results.clear();
    ByteImage copy = image;
    m_preprocessor->preprocess(copy);
    if (!classifyImage(copy))
        m_results.append(ScanItem());
    recognize();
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
            if (m_returnUnknown)
                m_results.append(*unknown);
        }
    }
    if (!m_results.isEmpty())
        emit sigResult(m_scanImage, m_results);
}

bool ImageProcessor::recognizeIban(const ScanResults& found)
{
    int index = -1;
    const ScanItem* s = firstOfKind(found, ScanItemKind::Iban, &index);
    if (!s)
        return false;
    QByteArray lastText = s->text;
    IbanMatch r;
    if (!s->text.isEmpty())
        r = findIban(QString::fromLatin1(s->text), false);
    if (r.iban.isEmpty()) {
        lastText = m_recognizer ? m_recognizer->readText(s->image, true) : QByteArray();
        r = findIban(QString::fromLatin1(lastText), true);
    }
    ScanItem item = *s;
    item.text = r.iban.isEmpty() ? lastText : r.iban.toLatin1();
    item.failed = r.iban.isEmpty() || r.invalid;
    m_results.append(item);
    if (index + 1 < found.size() && found[index + 1].kind == ScanItemKind::IbanLabel)
        m_results.append(found[index + 1]);
    return true;
}

bool ImageProcessor::recognizeCodeline(const ScanResults& found)
{
    const ScanItem* p = nullptr;
    for (const ScanItem& item : found) {
        if (item.kind != ScanItemKind::Codeline)
            continue;
        if (!p || item.text.size() > p->text.size() || item.image.width > p->image.width)
            p = &item;
    }
    if (!p)
        return false;
    QByteArray text = p->text;
    bool valid = codelineValid(text);
    if (!valid && m_recognizer) {
        text = m_recognizer->readCodeline(p->image, true, false);
        valid = codelineValid(text);
        if (!valid && m_rclAllFonts) {
            text = m_recognizer->readCodeline(p->image, true, true);
            valid = codelineValid(text);
        }
    }
    ScanItem item = *p;
    item.text = text;
    item.failed = !valid;
    m_results.append(item);
    return true;
}

void ImageProcessor::recognizeText(const ScanItem& text)
{
    if (m_recognizer && m_classifier->findIban() && m_findIbanInText) {
        for (const TextLine& line : m_recognizer->readTextLines(text.image)) {
            const IbanMatch r = searchIban(QString::fromLatin1(line.text), true);
            if (r.iban.isEmpty())
                continue;
            const QRect box = line.boxForRange(r.start, r.end);
            ScanItem item;
            item.image = ByteImage(quint16(qMax(0, box.width())), quint16(qMax(0, box.height())));
            item.x = box.left();
            item.y = box.top();
            item.kind = ScanItemKind::Iban;
            item.failed = r.invalid;
            item.text = r.iban.toLatin1();
            m_results.append(item);
        }
    }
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
}

void ImageProcessor::setFinds(bool codeline, bool qr, bool iban, bool text)
{
    QMutexLocker lock(&m_mutex);
    m_classifier->setFindCodeline(codeline);
    m_classifier->setFindQr(qr);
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

void ImageProcessor::setStitchAlgo(QByteArray name)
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
    if (m_recognizer)
        m_recognizer->setQrPrep(on);
}

void ImageProcessor::setOcrLang(QByteArray lang)
{
    QMutexLocker lock(&m_mutex);
    if (m_recognizer)
        m_recognizer->setLanguage(lang, true);
}

void ImageProcessor::setRclAllFonts(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_rclAllFonts = on;
    if (m_recognizer)
        m_recognizer->setLanguage("eng", !on);
}
