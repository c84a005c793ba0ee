// Decode speed of the scanner's frames: MRV frames of a text band against a
// plain memset of the same image, and the whole receive path (parse, dispatch,
// decode) over recorded scans.
#include "device/DeviceFrame.h"
#include "device/RleCodec.h"
#include "device/ScanRecorder.h"
#include "device/ZettikDevice.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <random>

namespace {
constexpr qint64 kMinRunNs = 1000000000; // each measurement runs at least a second
// A record is a time, a message header and the payload; these are the offsets from its start to
// the payload and to the size field.
constexpr int kHeaderAndTime = ScanRecorder::kTimeSize + DeviceFrame::kHeaderSize;
constexpr int kSizeOffset = ScanRecorder::kTimeSize + DeviceFrame::kStartSymbolSize + DeviceFrame::kTypeSize;

// Dark glyph strokes on white in lines of text, like a band of a payment slip.
ByteImage textBand(int width, int height)
{
    // The fixed seed and plain modulo, in place of a library distribution, give the same strokes
    // on every run.
    std::mt19937 rng(7);
    ByteImage image;
    image.width = quint16(width);
    image.height = quint16(height);
    image.data = QByteArray(width * height, char(0xF0));
    constexpr int kLineHeight = 40;
    constexpr int kGlyphHeight = 22;
    for (int top = 9; top + kGlyphHeight < height; top += kLineHeight) {
        for (int left = 4; left + 12 < width; left += 14) {
            for (int stroke = 0; stroke < 3; ++stroke) {
                // x is at most left + 9 and w at most 3, so a stroke ends by column left + 11,
                // inside the row by the loop's condition.
                const int x = left + int(rng() % 10);
                const int w = 2 + int(rng() % 2);
                const int y = top + int(rng() % 8);
                const int h = 6 + int(rng() % (kGlyphHeight - 8));
                for (int row = y; row < y + h; ++row) {
                    std::memset(image.data.data() + row * width + x, 0x20, size_t(w));
                }
            }
        }
    }
    return image;
}

// Mean time of a call: calls repeat until the minimum has passed, and the first is made
// unconditionally, so runs is never zero. The clock read after each call is part of the figure.
template <typename F> double nsPerRun(F&& work)
{
    QElapsedTimer clock;
    clock.start();
    qint64 runs = 0;
    do {
        work();
        ++runs;
    } while (clock.nsecsElapsed() < kMinRunNs);
    return double(clock.nsecsElapsed()) / double(runs);
}

void benchMrv(int width, int height)
{
    const QByteArray payload = RleCodec::encodeMrv(textBand(width, height));
    const uchar* body = reinterpret_cast<const uchar*>(payload.constData()) + 1;
    const int bodySize = payload.size() - 1;
    // Storing a byte of the result in a volatile gives each run a visible effect, so the optimiser
    // cannot drop the work as unused.
    volatile int sink = 0;
    const double decodeNs = nsPerRun([&] {
        ByteImage image;
        RleCodec::decodeMrv(body, bodySize, image);
        sink = sink + image.data.at(0);
    });
    const double memsetNs = nsPerRun([&] {
        QByteArray pixels(width * height, Qt::Uninitialized);
        std::memset(pixels.data(), 0xFF, size_t(pixels.size()));
        sink = sink + pixels.at(0);
    });
    // At 20000 ns a frame this prints 50000 frames/s and 20.00 us.
    std::printf("MRV %3d x %3d (%6d payload bytes): %9.0f frames/s, %7.2f us/frame, %.2f x the time of a memset\n",
                width, height, payload.size(), 1e9 / decodeNs, decodeNs / 1e3, decodeNs / memsetNs);
}

// The messages of every recording in dir, back to back as they came over the wire.
QByteArray wireBytes(const QString& dir, int* files)
{
    QByteArray stream;
    *files = 0;
    for (const QString& name : QDir(dir).entryList({"*.zkscan"}, QDir::Files, QDir::Name)) {
        QFile file(QDir(dir).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray all = file.readAll();
        if (!all.startsWith(ScanRecorder::magic())) {
            continue;
        }
        ++*files;
        int p = ScanRecorder::kPrefixSize;
        // A whole time and header must remain, so that the size field can be read and the
        // remainder below is not negative when cast to unsigned. With 100 bytes left after the
        // header, a size of 100 is taken and 101 ends this file; messages already gathered stay.
        while (p + kHeaderAndTime <= all.size()) {
            const quint32 size = qFromBigEndian<quint32>(all.constData() + p + kSizeOffset);
            // A size running past the end of the file (cut or little-endian) ends the walk.
            if (size > quint32(all.size() - p - kHeaderAndTime)) {
                break;
            }
            // The time is left out of the stream but counted in the step to the next record.
            stream += all.mid(p + ScanRecorder::kTimeSize, DeviceFrame::kHeaderSize + int(size));
            p += kHeaderAndTime + int(size);
        }
    }
    return stream;
}

void benchReceivePath(const QString& corpus)
{
    int files = 0;
    const QByteArray stream = wireBytes(corpus, &files);
    if (stream.isEmpty()) {
        std::printf("receive path: no recordings in %s\n", qPrintable(corpus));
        return;
    }
    // Logging would be timed along with the parsing, so messages are swallowed until nullptr
    // brings back the default handler.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    ZettikDevice device;
    qint64 images = 0;
    QObject::connect(&device, &ZettikDevice::sigImage, [&](const ByteImage&) { ++images; });
    const double ns = nsPerRun([&] {
        // A new buffer starts the pass at the first byte and shares the stream's data instead of
        // copying it. The device is kept from pass to pass.
        QBuffer buffer;
        buffer.setData(stream);
        buffer.open(QIODevice::ReadOnly);
        device.parse(&buffer, false);
    });
    qInstallMessageHandler(nullptr);
    // Bytes per nanosecond times 1000 is MB/s: 2000000 bytes in 4000000 ns give 500.
    std::printf("receive path: %d recordings, %d bytes per pass: %.1f MB/s (parse + dispatch + decode)\n", files,
                int(stream.size()), double(stream.size()) / ns * 1e3);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    benchMrv(320, 96);
    benchMrv(480, 480);
    // Without an argument or the variable this is ./tests/corpus, relative to the working
    // directory.
    const QString corpus = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : qEnvironmentVariable("ZETTIK_SOURCE_DIR", QStringLiteral(".")) + "/tests/corpus";
    benchReceivePath(corpus);
    return 0;
}
