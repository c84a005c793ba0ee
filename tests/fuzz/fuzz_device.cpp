// Randomized harness for everything that parses bytes from the scanner: the
// receive state machine with its dispatch, the run-length decoders, the
// multibyte29 reader, the management replies and scan-file playback. Inputs are
// valid messages, and frames whose headers claim huge sizes, mutated at
// random; the sanitizers report any bad access, and the checks below hold in
// every build type.
#include "support/FeedDevice.h"
#include "support/HostileFrames.h"

#include "device/DeviceFrame.h"
#include "device/DeviceMessages.h"
#include "device/FrameLimits.h"
#include "device/ManagementMessages.h"
#include "device/RleCodec.h"
#include "device/ScanRecorder.h"
#include "device/ZettikDevice.h"
#include "imaging/CanvasLimits.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr quint64 kDefaultIterations = 3000;
constexpr quint64 kDefaultSeed = 20261215;
constexpr int kMaxInputBytes = 64 * 1024;
// Every input has a time and a memory budget, as the libFuzzer targets have
// (scripts/fuzz.sh): the parsers answer in milliseconds and allocate at most
// one decoded picture, so more is a stall or a bomb that got through. The
// budgets are far above what an input takes, sanitizers included.
constexpr unsigned kInputSeconds = 5;
constexpr long kInputPeakGrowthKb = 512L * 1024;

using Rng = std::mt19937_64;

quint64 g_seed = kDefaultSeed;
quint64 g_iteration = 0;

// Not Q_ASSERT: the suite runs release builds, where that check is compiled out.
void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_device: %s (seed %llu, iteration %llu)\n", what,
                     static_cast<unsigned long long>(g_seed), static_cast<unsigned long long>(g_iteration));
        std::abort();
    }
}

// Whatever a frame or picture claimed, an image that leaves a decoder is
// consistent and within the picture budget (an image the device stitched
// itself); frames are held to tighter bounds below.
void requireBoundedImage(const ByteImage& image)
{
    require(qint64(image.data.size()) == qint64(image.width) * image.height, "image size does not match its data");
    require(image.data.isEmpty() || CanvasLimits::fitsPictureBudget(image.width, image.height),
            "image beyond the picture budget");
}

// A frame of a scan, whatever it claimed, is within the frame bound too.
void requireBoundedFrame(const ByteImage& image)
{
    requireBoundedImage(image);
    require(image.data.isEmpty() || FrameLimits::fits(image.width, image.height), "frame beyond the frame bound");
}

// Text and decimal numbers with async-signal-safe calls only.
void writeSafely(const char* text)
{
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

void writeSafely(quint64 number)
{
    char digits[24] = {};
    int n = int(sizeof digits) - 1;
    do {
        digits[--n] = char('0' + number % 10);
        number /= 10;
    } while (number > 0 && n > 0);
    writeSafely(digits + n);
}

void onInputTimeout(int)
{
    writeSafely("fuzz_device: an input ran past its time budget of ");
    writeSafely(kInputSeconds);
    writeSafely(" s (seed ");
    writeSafely(g_seed);
    writeSafely(", iteration ");
    writeSafely(g_iteration);
    writeSafely(")\n");
    std::abort();
}

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int below(Rng& rng, int n)
{
    return n <= 0 ? 0 : int(rng() % quint64(n));
}

void mutate(QByteArray& b, Rng& rng)
{
    static const char interesting[] = {0x00, 0x01, 0x7F, char(0x80), char(0x81), char(0xFE), char(0xFF)};
    const int rounds = 1 + below(rng, 4);
    for (int i = 0; i < rounds; ++i) {
        const int at = below(rng, b.size());
        switch (below(rng, 7)) {
        case 0:
            if (!b.isEmpty()) {
                b[at] = char(b[at] ^ (1 << below(rng, 8)));
            }
            break;
        case 1:
            if (!b.isEmpty()) {
                b[at] = interesting[below(rng, sizeof interesting)];
            }
            break;
        case 2:
            b.insert(at, QByteArray(1 + below(rng, 8), char(rng())));
            break;
        case 3:
            b.remove(at, 1 + below(rng, 16));
            break;
        case 4:
            b.truncate(at);
            break;
        case 5:
            b.insert(at, b.mid(below(rng, b.size()), 1 + below(rng, 32)));
            break;
        default:
            if (b.size() >= 4) {
                b[below(rng, b.size())] = char(rng());
            }
            break;
        }
    }
    b.truncate(kMaxInputBytes);
}

QByteArray mrvPayload(Rng& rng)
{
    ByteImage picture;
    picture.width = quint16(1 + below(rng, 40));
    picture.height = quint16(1 + below(rng, 12));
    picture.data.resize(picture.width * picture.height);
    for (char& c : picture.data) {
        c = char(below(rng, 3) == 0 ? 0 : 255);
    }
    return RleCodec::encodeMrv(picture);
}

QByteArray ulvarPayload(Rng& rng)
{
    QByteArray b;
    for (int row = 0; row < 1 + below(rng, 20); ++row) {
        b.append(char(0xFF));
        for (int run = 0; run < below(rng, 4); ++run) {
            b.append(char(below(rng, 127))).append(char(0x80 | below(rng, 0x3F))).append(char(below(rng, 8)));
        }
    }
    return b;
}

// A side that is usually far beyond the canvas, sometimes just at its edge.
quint32 hostileSide(Rng& rng)
{
    static const quint32 sides[] = {0, 1000, 1001, 4000, 4001, 4096, 20000, 65535, 65536, RleCodec::kMultibyte29Max};
    return below(rng, 4) == 0 ? quint32(rng()) & RleCodec::kMultibyte29Max : sides[below(rng, std::size(sides))];
}

// A frame or picture whose header claims a size its bytes do not carry.
QByteArray hostilePayload(Rng& rng, quint16& type)
{
    const quint32 width = hostileSide(rng);
    const quint32 height = hostileSide(rng);
    switch (below(rng, 3)) {
    case 0:
        type = MsgMrvRleFrame;
        return HostileFrames::mrvClaiming(width, height, quint32(below(rng, 1000)));
    case 1:
        type = below(rng, 2) ? MsgJpegFrame : MsgPreStitchedImage2;
        return HostileFrames::pngClaiming(width, height);
    default:
        type = below(rng, 2) ? MsgJpegFrame : MsgPreStitchedImage1;
        return HostileFrames::jpegClaiming(quint16(width), quint16(height));
    }
}

QByteArray pngPayload()
{
    static const QByteArray png = [] {
        QImage picture(5, 3, QImage::Format_Grayscale8);
        picture.fill(99);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

const quint16 kManagementTypes[] = {MsgSelectCommIntf,  MsgSelectedCommIntf, MsgStaticIp,   MsgDeviceName,
                                    MsgBtAddress,       MsgBtPort,           MsgTcpPort,    MsgFwVersion,
                                    MsgBatteryCapacity, MsgAccessPoints,     MsgWifiStatus, MsgFailureCondition,
                                    MsgGenericError};

// One plausible message: a frame, a scan-control message or a management reply.
QByteArray seedMessage(Rng& rng)
{
    switch (below(rng, 9)) {
    case 8: {
        quint16 type = 0;
        const QByteArray payload = hostilePayload(rng, type);
        return DeviceFrame::build(type, payload);
    }
    case 0:
        return DeviceFrame::build(MsgScanButtonPressed, QByteArray(below(rng, 2), char(below(rng, 2))));
    case 1:
        return DeviceFrame::build(MsgMrvRleFrame, mrvPayload(rng));
    case 2:
        return DeviceFrame::build(MsgUlvarRleFrame, ulvarPayload(rng));
    case 3:
        return DeviceFrame::build(below(rng, 2) ? MsgJpegFrame : MsgPreStitchedImage1, pngPayload());
    case 4:
        return DeviceFrame::build(MsgScanButtonReleased, QByteArray());
    case 5:
        return DeviceFrame::build(MsgQrCodeText, "SPC\n0200\n1");
    case 6:
        return DeviceFrame::build(MsgRaw50 + below(rng, 3), QByteArray(below(rng, 30), 'r'));
    default: {
        const quint16 type = kManagementTypes[below(rng, std::size(kManagementTypes))];
        QByteArray payload(below(rng, 12), char(below(rng, 256)));
        if (!payload.isEmpty()) {
            payload[0] = char(below(rng, 8));
        }
        return DeviceFrame::build(type, payload);
    }
    }
}

QByteArray seedStream(Rng& rng)
{
    QByteArray stream;
    for (int i = 0; i < 1 + below(rng, 4); ++i) {
        stream += seedMessage(rng);
    }
    return stream;
}

void fuzzStream(ZettikDevice& device, Rng& rng)
{
    QByteArray stream = seedStream(rng);
    mutate(stream, rng);
    device.onSetOverridePreStitched(below(rng, 2));
    FeedDevice source;
    int at = 0;
    while (at < stream.size() && source.isOpen()) {
        const int chunk = 1 + below(rng, 64);
        source.feed(stream.mid(at, chunk));
        device.parse(&source, false);
        at += chunk;
    }
    // A new connection starts from a clean receiver.
    QMetaObject::invokeMethod(&device, "onConnected", Q_ARG(int, 0));
}

void fuzzMrv(Rng& rng)
{
    quint16 type = 0;
    QByteArray payload =
        below(rng, 2) ? mrvPayload(rng) : HostileFrames::mrvClaiming(hostileSide(rng), hostileSide(rng));
    mutate(payload, rng);
    ByteImage image;
    if (payload.size() > 1 &&
        RleCodec::decodeMrv(reinterpret_cast<const uchar*>(payload.constData()) + 1, payload.size() - 1, image)) {
        requireBoundedFrame(image);
    }
    // Picture frames go through the same bound before they are decoded.
    QImage picture;
    QByteArray file = hostilePayload(rng, type);
    mutate(file, rng);
    if (CanvasLimits::readPicture(file, picture) == CanvasLimits::PictureStatus::Ok) {
        require(CanvasLimits::fitsCanvas(picture.width(), picture.height()), "picture larger than the canvas");
    }
    // The multibyte29 reader on a block of exactly the input's size.
    std::vector<uchar> exact(payload.begin(), payload.end());
    const uchar* pos = exact.data();
    quint32 value = 0;
    while (RleCodec::readMultibyte29(pos, exact.data() + exact.size(), value)) {
    }
}

void fuzzUlvar(Rng& rng)
{
    QByteArray payload = ulvarPayload(rng);
    mutate(payload, rng);
    ByteImage image;
    if (RleCodec::decodeUlvar(payload, image)) {
        requireBoundedFrame(image);
    }
}

void fuzzManagement(Rng& rng)
{
    QByteArray payload(below(rng, 20), char(below(rng, 256)));
    for (char& c : payload) {
        c = char(below(rng, 4) == 0 ? below(rng, 256) : below(rng, 12));
    }
    mutate(payload, rng);
    decodeManagementReply(kManagementTypes[below(rng, std::size(kManagementTypes))], payload);
}

void fuzzPlayback(ZettikDevice& device, const QString& path, Rng& rng)
{
    QByteArray file = ScanRecorder::magic() + '\0';
    for (int i = 0; i < 1 + below(rng, 4); ++i) {
        const QByteArray message = seedMessage(rng);
        file += ScanRecorder::record(quint32(rng()), message.left(DeviceFrame::kHeaderSize),
                                     message.mid(DeviceFrame::kHeaderSize));
    }
    mutate(file, rng);
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(file);
    out.close();
    device.onPlayZkscan(path);
}

void fuzzOnce(ZettikDevice& device, const QString& path, Rng& rng, quint64 i)
{
    switch (i % 5) {
    case 0:
        fuzzStream(device, rng);
        break;
    case 1:
        fuzzMrv(rng);
        break;
    case 2:
        fuzzUlvar(rng);
        break;
    case 3:
        fuzzManagement(rng);
        break;
    default:
        fuzzPlayback(device, path, rng);
        break;
    }
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const quint64 iterations = qEnvironmentVariableIsSet("ZETTIK_FUZZ_ITERATIONS")
                                   ? qEnvironmentVariable("ZETTIK_FUZZ_ITERATIONS").toULongLong()
                                   : kDefaultIterations;
    const quint64 seed = qEnvironmentVariableIsSet("ZETTIK_FUZZ_SEED")
                             ? qEnvironmentVariable("ZETTIK_FUZZ_SEED").toULongLong()
                             : kDefaultSeed;
    g_seed = seed;
    Rng rng(seed);
    QTemporaryDir dir;
    const QString path = dir.filePath("fuzz.zkscan");
    ZettikDevice device;
    device.onSetEmitAllData(true);
    quint64 signalsSeen = 0;
    QObject::connect(&device, &ZettikDevice::sigError, [&](const QString&) { ++signalsSeen; });
    QObject::connect(&device, &ZettikDevice::sigImage, [&](const ByteImage& image) {
        requireBoundedImage(image);
        ++signalsSeen;
    });
    QObject::connect(&device, &ZettikDevice::sigPreview, [&](const ByteImage& image) { requireBoundedFrame(image); });

    std::signal(SIGALRM, onInputTimeout);
    for (quint64 i = 0; i < iterations; ++i) {
        g_iteration = i;
        const long peakBefore = peakRssKb();
        alarm(kInputSeconds);
        // Nothing may escape a parser, not even an allocation failure.
        try {
            fuzzOnce(device, path, rng, i);
        } catch (const std::exception& e) {
            require(false, e.what());
        } catch (...) {
            require(false, "unknown exception");
        }
        alarm(0);
        // The process's high-water mark: an input that raised it this much
        // held that much at once.
        require(peakRssKb() - peakBefore <= kInputPeakGrowthKb, "an input took more than its memory budget");
    }
    std::printf("fuzz_device: %llu iterations with seed %llu, %llu images and errors, no fault\n",
                static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(signalsSeen));
    return 0;
}
