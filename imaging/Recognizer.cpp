#include "imaging/Recognizer.h"

#include "imaging/ZxingAdapter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPolygon>
#include <QtDebug>

#include <leptonica/allheaders.h>
#include <omp.h>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <zbar.h>

#include <atomic>
#include <cctype>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// The scanner's C interface is wrapped in a namespace when seen from C++.
using namespace zbar;

namespace {

// Every image handed to an engine gets a frame of background. The code-line
// engine reads glyphs with the 3-px frame it was trained with. The text
// engine's line recogniser rates a glyph that comes within 3 px of the edge
// far too low or drops it (a clean ">" at 55-65 instead of 97, under the 65
// that the code-line test asks for; a digit of an IBAN's check pair lost).
// It reads such cuts as well as a page from a 10-px frame on; 6 and 8 px still
// lost digits. Word boxes are moved back to where a 3-px frame puts them.
constexpr int kFramePx = 3;
constexpr int kTextFramePx = 10;
constexpr int kQrPrepKernelPx = 4;
constexpr const char* kCodelineWhitelist = "1234567890+>";
constexpr const char* kTextWhitelist = "ABCDEFGHIJKLMNOPQRSTUVWXYZ 1234567890";
constexpr const char* kLettersWhitelist = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char* kDigitsWhitelist = "1234567890";
constexpr const char* kTextLinesWhitelist = "ABCDEFGHIJKLMNOPQRSTUVWXYZ: 1234567890";

// The dictionaries the text engine never loads. Some of these variables are
// gone from newer engines; setting them anyway costs nothing. The line
// recogniser builds a dictionary of its own that ignores the load_* switches
// (its English word list alone is 3.7 MB of heap and part of the start-up
// time); lstm_use_matrix off leaves it out. The reads are as right without it
// on every corpus, and a little faster.
const char* const kDictionaryVariables[] = {
    "lstm_use_matrix",
    "load_punc_dawg",
    "load_bigram_dawg",
    "tessedit_enable_bigram_correction",
    "load_freq_dawg",
    "load_unambig_dawg",
    "load_fixed_length_dawgs",
    "load_system_dawg",
    "tessedit_enable_dict_correction",
};

QByteArray takeText(char* text)
{
    QByteArray result(text);
    delete[] text;
    return result;
}

QByteArray simplifiedIf(const QByteArray& text, bool simplify)
{
    return simplify ? text.simplified() : text;
}

// The language comes from the settings and names a file in the data folder:
// only plain names (and "a+b" combinations) may reach the engine, never a
// path that leads out of that folder.
bool isLanguageName(const QByteArray& lang)
{
    if (lang.isEmpty())
        return false;
    for (char c : lang) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+'))
            return false;
    }
    return true;
}

std::atomic<int> g_textDataLoads{0};

QString absoluteDataDir(const QByteArray& dataPath)
{
    return QDir(dataPath.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromUtf8(dataPath))
        .absolutePath();
}

// The engines take the data folder itself, not its parent.
QString tessdataDir(const QByteArray& dataPath)
{
    return absoluteDataDir(dataPath) + "/tessdata";
}

bool isUsable(const ByteImage& image)
{
    return image.width > 0 && image.height > 0 && image.data.size() >= int(image.width) * int(image.height);
}

} // namespace

void Recognizer::runEnginesSingleThreaded()
{
    // Tesseract parallelises with OpenMP. Its worker threads compete with the
    // rest of the application for few cores and made reads several times
    // slower (a code line 46 ms instead of 20). The runtime keeps these
    // settings per thread, and the recognizer is built on one thread and
    // read on another, so every thread that drives an engine sets them
    // itself before its first read.
    thread_local bool done = false;
    if (done)
        return;
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    done = true;
}

void Recognizer::ZbarScannerDeleter::operator()(zbar_image_scanner_s* scanner) const
{
    zbar_image_scanner_destroy(scanner);
}

int Recognizer::textDataLoads()
{
    return g_textDataLoads.load();
}

QString Recognizer::missingDataFile(const QByteArray& dataPath)
{
    const QString dir = tessdataDir(dataPath);
    for (const char* language : {"eng", "codeline"}) {
        QString file = dir + '/' + language + ".traineddata";
        if (!QFileInfo(file).isFile())
            return file;
    }
    return QString();
}

Recognizer::Recognizer(QObject* parent, const QByteArray& dataPath, bool numberDawg) : QObject(parent)
{
    // For the engines' start-up here; the reading thread sets its own.
    runEnginesSingleThreaded();

    m_qrScanner.reset(zbar_image_scanner_create());
    zbar_image_scanner_set_config(m_qrScanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(m_qrScanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(m_qrScanner.get(), ZBAR_NONE, ZBAR_CFG_POSITION, 1);
    // Deliver the bytes as stored in the code, as the first decoder does:
    // decodeQrText applies the character set that the payload names.
    zbar_image_scanner_set_config(m_qrScanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);

    m_dataPath = absoluteDataDir(dataPath).toUtf8();
    m_tessdataPath = tessdataDir(dataPath).toUtf8();

    m_textEngine = std::make_unique<tesseract::TessBaseAPI>();
    m_codelineEngine = std::make_unique<tesseract::TessBaseAPI>();
    if (!setLanguage("eng", numberDawg))
        throw OcrDataError(QString::fromUtf8(m_tessdataPath + "/eng.traineddata"));

    const std::vector<std::string> names{"textord_heavy_nr"};
    const std::vector<std::string> values{"0"};
    if (m_codelineEngine->Init(m_tessdataPath.constData(), "codeline", tesseract::OEM_DEFAULT, nullptr, 0, &names,
                               &values, false) != 0) {
        qCritical() << "%%% Cannot initialize tesseract for codelines";
        throw OcrDataError(QString::fromUtf8(m_tessdataPath + "/codeline.traineddata"));
    }
    // Both engines are up, so whatever failed to start has been said. From
    // here on the engine's console chatter ("Estimating resolution as ...",
    // "Empty page!!" for every blank region) only buries the log.
    m_codelineEngine->SetVariable("debug_file", "/dev/null");
}

Recognizer::~Recognizer() = default;

bool Recognizer::setLanguage(const QByteArray& lang, bool numberDawg)
{
    // The processor repeats the start-up language from its settings; reading
    // the same data again would only cost start-up time.
    if (m_textReady && lang == m_language && numberDawg == m_numberDawg)
        return true;
    runEnginesSingleThreaded();
    m_numberDawg = numberDawg;
    m_textReady = false;
    m_textEngine->End();
    if (!isLanguageName(lang)) {
        qCritical() << "%%% Cannot initialize tesseract for text";
        return false;
    }

    std::vector<const char*> all(std::begin(kDictionaryVariables), std::end(kDictionaryVariables));
    if (!numberDawg)
        all.push_back("load_number_dawg");
    // The engine complains on the console about every variable it does not
    // know when these are handed to Init. Setting a variable on the ended
    // engine only tells whether it is known (Init starts afresh anyway); the
    // unknown ones are set after Init, where they are silently ignored.
    std::vector<std::string> names;
    std::vector<const char*> unknown;
    for (const char* name : all) {
        if (m_textEngine->SetVariable(name, "0"))
            names.emplace_back(name);
        else
            unknown.push_back(name);
    }
    const std::vector<std::string> values(names.size(), "0");
    g_textDataLoads.fetch_add(1);
    if (m_textEngine->Init(m_tessdataPath.constData(), lang.constData(), tesseract::OEM_DEFAULT, nullptr, 0, &names,
                           &values, false) != 0) {
        qCritical() << "%%% Cannot initialize tesseract for text";
        return false;
    }
    for (const char* name : unknown)
        m_textEngine->SetVariable(name, "0");
    m_language = lang;
    m_textReady = true;
    return true;
}

bool Recognizer::setImage(const ByteImage& image, tesseract::TessBaseAPI* engine, int framePx)
{
    runEnginesSingleThreaded();
    if (!isUsable(image))
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data.constData());
    if (framePx == 0) {
        engine->SetImage(bytes, image.width, image.height, 1, image.width);
        return true;
    }
    const int width = image.width + 2 * framePx;
    const int height = image.height + 2 * framePx;
    PIX* pix = pixCreate(width, height, 8); // all 0: the frame has the background value
    if (!pix)
        return false;
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < image.height; ++y) {
        l_uint32* line = data + std::ptrdiff_t(y + framePx) * wpl;
        const unsigned char* src = bytes + std::ptrdiff_t(y) * image.width;
        for (int x = 0; x < image.width; ++x)
            SET_DATA_BYTE(line, x + framePx, src[x]);
    }
    engine->SetImage(pix);
    pixDestroy(&pix);
    return true;
}

QByteArray Recognizer::readWholeImage(tesseract::TessBaseAPI* engine)
{
    char* text = engine->GetUTF8Text();
    return text ? takeText(text) : QByteArray();
}

bool Recognizer::prepareText(const ByteImage& image, const char* whitelist, int psm)
{
    if (!m_textReady)
        return false;
    m_textEngine->SetVariable("tessedit_char_whitelist", whitelist);
    m_textEngine->SetPageSegMode(tesseract::PageSegMode(psm));
    return setImage(image, m_textEngine.get(), kTextFramePx);
}

QByteArray Recognizer::readWithText(const ByteImage& image, const char* whitelist, int psm)
{
    ++m_textReads;
    return prepareText(image, whitelist, psm) ? readWholeImage(m_textEngine.get()) : QByteArray();
}

std::unique_ptr<tesseract::ResultIterator> Recognizer::recognizeWithText(const ByteImage& image, const char* whitelist,
                                                                         int psm)
{
    if (!prepareText(image, whitelist, psm) || m_textEngine->Recognize(nullptr) != 0)
        return nullptr;
    return std::unique_ptr<tesseract::ResultIterator>(m_textEngine->GetIterator());
}

QByteArray Recognizer::readCodeline(const ByteImage& image, bool simplify, bool general)
{
    m_codelineEngine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    if (general)
        return simplifiedIf(readWithText(image, kCodelineWhitelist, tesseract::PSM_SINGLE_BLOCK), simplify);
    if (!setImage(image, m_codelineEngine.get(), 0))
        return QByteArray();
    return simplifiedIf(readWholeImage(m_codelineEngine.get()), simplify);
}

QByteArray Recognizer::readCodelineGlyph(const ByteImage& image, int* confidence)
{
    QByteArray text;
    if (confidence)
        *confidence = 0;
    m_codelineEngine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    if (setImage(image, m_codelineEngine.get(), kFramePx)) {
        text = readWholeImage(m_codelineEngine.get()).simplified();
        if (confidence)
            *confidence = m_codelineEngine->MeanTextConf();
    }
    return text.isEmpty() ? QByteArray("?") : text;
}

QByteArray Recognizer::readText(const ByteImage& image, bool simplify)
{
    return simplifiedIf(readWithText(image, kTextWhitelist, tesseract::PSM_SINGLE_BLOCK), simplify);
}

QByteArray Recognizer::readLetters(const ByteImage& image)
{
    return readWithText(image, kLettersWhitelist, tesseract::PSM_SINGLE_BLOCK).simplified();
}

QByteArray Recognizer::readDigits(const ByteImage& image)
{
    return readWithText(image, kDigitsWhitelist, tesseract::PSM_SINGLE_BLOCK).simplified();
}

QByteArray Recognizer::readAnyText(const ByteImage& image)
{
    return readWithText(image, "", tesseract::PSM_AUTO);
}

QList<TextLine> Recognizer::readTextLines(const ByteImage& image)
{
    QList<TextLine> lines;
    ++m_textReads;
    const auto it = recognizeWithText(image, kTextLinesWhitelist, tesseract::PSM_AUTO);
    if (!it)
        return lines;
    TextLine line;
    do {
        char* word = it->GetUTF8Text(tesseract::RIL_WORD);
        if (!word)
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
        constexpr int shift = kTextFramePx - kFramePx;
        line.wordBoxes.insert(line.text.size(),
                              QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).translated(-shift, -shift));
        line.text += takeText(word);
        line.text += ' ';
        if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) {
            lines.append(line);
            line = TextLine();
        }
    } while (it->Next(tesseract::RIL_WORD));
    if (!line.text.isEmpty())
        lines.append(line);
    return lines;
}

bool Recognizer::acceptsReading(const QByteArray& expected, const QByteArray& read, float confidence,
                                float minConfidence)
{
    return read == expected && confidence >= minConfidence;
}

Recognizer::SeparatorRead Recognizer::judgeSeparatorRead(const QByteArray& expected, const QByteArray& read,
                                                         int confidence)
{
    if (read != expected)
        return SeparatorRead::Other;
    return confidence >= kSureSeparatorConfidence ? SeparatorRead::Sure : SeparatorRead::Unsure;
}

bool Recognizer::checkText(const QByteArray& expected, const ByteImage& image, float minConfidence)
{
    const auto it = recognizeWithText(image, expected.constData(), tesseract::PSM_SINGLE_BLOCK);
    if (!it)
        return false;
    do {
        char* word = it->GetUTF8Text(tesseract::RIL_WORD);
        if (!word)
            continue;
        const QByteArray text = takeText(word);
        if (text.trimmed().isEmpty())
            continue;
        return acceptsReading(expected, text, it->Confidence(tesseract::RIL_WORD), minConfidence);
    } while (it->Next(tesseract::RIL_WORD));
    return false;
}

QByteArray Recognizer::readQr(const ByteImage& image, QRect* rect)
{
    if (rect)
        *rect = QRect();
    if (!isUsable(image))
        return QByteArray();
    QByteArray payload = readQrWithZxing(image, rect);
    if (payload.isEmpty())
        payload = readQrWithZbar(image, rect);
    return payload;
}

QByteArray Recognizer::readQrWithZxing(const ByteImage& image, QRect* rect)
{
    return zxingPass(image, rect, false);
}

QByteArray Recognizer::readQrInPicture(const ByteImage& image, QRect* rect)
{
    return zxingPass(image, rect, true);
}

QByteArray Recognizer::zxingPass(const ByteImage& image, QRect* rect, bool wholePicture)
{
    if (rect)
        *rect = QRect();
    if (!isUsable(image))
        return QByteArray();
    ++m_qrPasses.zxing;
    const auto binarizer =
        wholePicture ? ZxingAdapter::Binarizer::LocalAverage : ZxingAdapter::Binarizer::GlobalHistogram;
    return ZxingAdapter(image).readQr(binarizer, wholePicture, rect);
}

QByteArray Recognizer::readQrWithZbar(const ByteImage& image, QRect* rect)
{
    if (rect)
        *rect = QRect();
    if (!isUsable(image))
        return QByteArray();
    ++m_qrPasses.zbar;
    // A private copy: the scanner and the optional dilation must not touch
    // the caller's (shared) pixels.
    QByteArray copy(image.data.constData(), int(image.width) * int(image.height));
    if (m_qrPrep) {
        cv::Mat mat(image.height, image.width, CV_8UC1, copy.data());
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kQrPrepKernelPx, kQrPrepKernelPx));
        cv::dilate(mat, mat, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    }

    zbar_image_t* zimage = zbar_image_create();
    zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage, image.width, image.height);
    zbar_image_set_data(zimage, copy.constData(), copy.size(), nullptr);
    QByteArray payload;
    QPolygon polygon;
    if (zbar_scan_image(m_qrScanner.get(), zimage) > 0) {
        for (const zbar_symbol_t* symbol = zbar_image_first_symbol(zimage); symbol; symbol = zbar_symbol_next(symbol)) {
            if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE)
                continue;
            payload = QByteArray(zbar_symbol_get_data(symbol), int(zbar_symbol_get_data_length(symbol)));
            const unsigned points = zbar_symbol_get_loc_size(symbol);
            for (unsigned i = 0; i < points; ++i)
                polygon << QPoint(zbar_symbol_get_loc_x(symbol, i), zbar_symbol_get_loc_y(symbol, i));
            break;
        }
    }
    zbar_image_destroy(zimage);
    if (rect)
        *rect = polygon.isEmpty() ? QRect() : polygon.boundingRect();
    return payload;
}
