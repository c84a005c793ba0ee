// Many scans in a row through the running application: the scanner simulator
// sends recorded code lines, QR bills, IBANs, and scans that fail (plain text,
// a blank picture) over TLS on TCP and cuts the connection now and then; the
// application types every result into a text field of this test on a private
// X server. Each result must be typed exactly and answered with the right
// feedback, and the application's resident memory, threads and file
// descriptors must stay flat once it has warmed up.
//
// ZETTIK_SOAK_SCANS (default 100) sets the number of scans,
// ZETTIK_SOAK_DROP_EVERY (default 25, or 100 from 1000 scans on) how often the
// connection is cut, ZETTIK_SOAK_TLS=0 turns TLS off, and ZETTIK_SOAK_CSV
// names a file for the figures after every scan.
#include "output/ResultOutput.h"
#include "support/AppOnXvfb.h"
#include "support/SimProcess.h"
#include "support/XvfbTestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QtTest>

#include <limits>

namespace {

constexpr int kStartTimeoutMs = AppOnXvfb::kStartTimeoutMs;
constexpr int kScanTimeoutMs = 60000;
constexpr int kDefaultScans = 100;
// The long run cuts the link every 100 scans; a short one more often, so that
// it reconnects a few times too.
constexpr int kLongRunScans = 1000;
constexpr int kLongRunDropEvery = 100;
constexpr int kShortRunDropEvery = 25;
// Memory may grow while caches fill during the first scans; after that the
// application has to stay flat.
constexpr int kMaxWarmUpScans = 100;
constexpr qint64 kMaxRssGrowthKb = 5 * 1024;
constexpr int kTailSamples = 10;
// A picture with nothing on it: the scan the recognizer has to give up on.
constexpr int kBlankWidth = 640;
constexpr int kBlankHeight = 96;

const char kSoftware[] = "Kontorix Finanz";
const char kFeedbackLine[] = "^RX 0x0033 1 bytes (0[01])$";

// The mix of every ten scans, and the recordings each kind cycles through.
// Plain text (a slip without code line, QR code or IBAN) and a blank picture
// are the scans that fail.
const char* const kMix[] = {"codeline", "qr", "iban", "codeline", "text", "qr", "codeline", "blank", "iban", "qr"};
constexpr int kCodelineRecordings = 60;
constexpr int kQrRecordings = 40;
constexpr int kIbanRecordings = 40;
constexpr int kTextRecordings = 12;

XvfbServer g_server;
QByteArray g_display;

int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// One scan of the run: what the simulator sends, what the field must show
// afterwards and the feedback byte the device must get.
struct PlannedScan
{
    QString name;
    QString file;
    QString expected;
    QByteArray feedback;
};

// The application's figures after one scan.
struct Sample
{
    int scan = 0;
    qint64 elapsedMs = 0;
    qint64 rssKb = 0;
    int threads = 0;
    int fds = 0;
};

Sample sampleOf(qint64 pid)
{
    Sample s;
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QFile status(proc + "status");
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    const auto entries = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    s.threads = int(QDir(proc + "task").entryList(entries).size());
    // Sockets and pipes are links to nowhere: only QDir::System lists them.
    s.fds = int(QDir(proc + "fd").entryList(entries).size());
    return s;
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scansInARow();

private:
    bool plan(QList<PlannedScan>& scans, QString& why);
    void writeCsv(const QList<Sample>& samples) const;

    AppOnXvfb m_app;
    QString m_blankPicture;
    quint16 m_port = 0;
    bool m_tls = true;
};

// The scans of the run, in the order of kMix; each recording's expected
// output comes from its truth file, not from what the application reads.
bool TestSoak::plan(QList<PlannedScan>& scans, QString& why)
{
    // A truth without a result name is a slip with nothing to read: the scan fails.
    const QHash<QString, qint8> codes = {{"CodelineSucc", ResultOutput::CodelineSucc},
                                         {"QrCodeSucc", ResultOutput::QrCodeSucc},
                                         {"IbanSucc", ResultOutput::IbanSucc}};
    const QHash<QString, int> counts = {
        {"codeline", kCodelineRecordings}, {"qr", kQrRecordings}, {"iban", kIbanRecordings}, {"text", kTextRecordings}};
    QHash<QString, QList<PlannedScan>> byKind;
    for (auto kind = counts.cbegin(); kind != counts.cend(); ++kind) {
        for (int i = 0; i < kind.value(); ++i) {
            const QString name = QStringLiteral("%1-%2").arg(kind.key()).arg(i, 3, 10, QLatin1Char('0'));
            const QJsonObject truth = AppOnXvfb::truth(name);
            if (truth.isEmpty()) {
                why = "no truth for " + name;
                return false;
            }
            const qint8 code = codes.value(truth.value("resultName").toString(), ResultOutput::ScanOperationError);
            const QString expected = AppOnXvfb::typedFor(kSoftware, code, truth.value("text").toString());
            // Code lines of a layout this software has no branch for type
            // nothing either, but still count as read.
            if (code == ResultOutput::ScanOperationError && !expected.isEmpty()) {
                why = "unexpected script output for " + name;
                return false;
            }
            const QByteArray feedback(code > 0 ? "00" : "01");
            byKind[kind.key()].append(
                {name, AppOnXvfb::sourcePath("tests/corpus/" + name + ".zkscan"), expected, feedback});
        }
    }
    byKind["blank"].append({"blank", m_blankPicture, QString(), QByteArray("01")});

    const int total = envNumber("ZETTIK_SOAK_SCANS", kDefaultScans);
    QHash<QString, int> next;
    for (int i = 0; i < total; ++i) {
        const QString kind = QString::fromLatin1(kMix[i % std::size(kMix)]);
        const QList<PlannedScan>& recordings = byKind.value(kind);
        scans.append(recordings.at(next[kind]++ % recordings.size()));
    }
    return true;
}

void TestSoak::initTestCase()
{
    QVERIFY(m_app.setUp(g_display));
    m_port = AppOnXvfb::freeTcpPort();
    QVERIFY(m_port != 0);
    m_tls = qEnvironmentVariable("ZETTIK_SOAK_TLS") != QLatin1String("0");
    QImage blank(kBlankWidth, kBlankHeight, QImage::Format_Grayscale8);
    blank.fill(Qt::white);
    m_blankPicture = m_app.homePath("blank.png");
    QVERIFY(blank.save(m_blankPicture));
}

void TestSoak::writeCsv(const QList<Sample>& samples) const
{
    const QString path = qEnvironmentVariable("ZETTIK_SOAK_CSV");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "cannot write" << path << file.errorString();
        return;
    }
    file.write("scan,seconds,rss_kb,threads,fds\n");
    for (const Sample& s : samples) {
        file.write(QStringLiteral("%1,%2,%3,%4,%5\n")
                       .arg(s.scan)
                       .arg(s.elapsedMs / 1000.0, 0, 'f', 1)
                       .arg(s.rssKb)
                       .arg(s.threads)
                       .arg(s.fds)
                       .toLatin1());
    }
}

void TestSoak::scansInARow()
{
    QList<PlannedScan> scans;
    QString why;
    QVERIFY2(plan(scans, why), qPrintable(why));
    const int total = scans.size();
    const int dropEvery =
        envNumber("ZETTIK_SOAK_DROP_EVERY", total >= kLongRunScans ? kLongRunDropEvery : kShortRunDropEvery);
    const int warmUp = qMin(kMaxWarmUpScans, total / 2);

    // The device names itself and its port as the application's stored
    // address, which keeps pointing at the simulator.
    QStringList simArgs{"--port",     QString::number(m_port), "--name", "127.0.0.1",
                        "--tcp-port", QString::number(m_port)};
    if (m_tls)
        simArgs << "--tls";
    SimProcess sim(simArgs);
    QCOMPARE(sim.port(), m_port);

    QVERIFY(m_app.setTcpDevice(m_port, kSoftware, m_tls, false));
    QVERIFY(m_app.start(kSoftware));
    const qint64 pid = m_app.processId();

    int connected = sim.waitForLine("^host attached$", kStartTimeoutMs);
    QVERIFY2(connected >= 0, "the application did not connect to the simulator");
    QVERIFY(sim.waitForLine(AppOnXvfb::kLastRequestLine, kStartTimeoutMs, connected) >= 0);

    const QRegularExpression feedbackRx(QString::fromLatin1(kFeedbackLine));
    int feedbacks = 0;
    int feedbackSearchFrom = 0;
    QList<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < total; ++i) {
        const PlannedScan& scan = scans.at(i);
        const QString where = QStringLiteral("scan %1 (%2)").arg(i + 1).arg(scan.name);
        const qint64 logStart = m_app.logSize();
        const int scanStart = sim.lines.size();
        bool done = false;
        const auto report = qScopeGuard([&] {
            if (!done)
                qWarning().noquote() << where << "failed. Application log:\n"
                                     << m_app.logSince(logStart) << "Simulator:\n"
                                     << sim.lines.mid(scanStart).join('\n');
        });

        m_app.field()->clear();
        m_app.focusField();
        sim.command("scan " + scan.file.toLocal8Bit());
        const int feedback = sim.waitForLine(kFeedbackLine, kScanTimeoutMs, scanStart);
        QVERIFY2(feedback >= 0, qPrintable(where + ": no scan feedback"));
        QCOMPARE(feedbackRx.match(sim.lines.at(feedback)).captured(1).toLatin1(), scan.feedback);
        QTRY_COMPARE_WITH_TIMEOUT(m_app.field()->toPlainText(), scan.expected, kScanTimeoutMs);
        QVERIFY2(sim.waitForLine("^scan sent$", kScanTimeoutMs, scanStart) >= 0, qPrintable(where));
        // Exactly one feedback per scan so far.
        for (; feedbackSearchFrom < sim.lines.size(); ++feedbackSearchFrom) {
            if (sim.lines.at(feedbackSearchFrom).startsWith("RX 0x0033 "))
                ++feedbacks;
        }
        QVERIFY2(feedbacks == i + 1, qPrintable(where + QStringLiteral(": %1 feedbacks").arg(feedbacks)));

        Sample sample = sampleOf(pid);
        sample.scan = i + 1;
        sample.elapsedMs = clock.elapsed();
        samples.append(sample);

        if ((i + 1) % dropEvery == 0 && i + 1 < total) {
            const int dropStart = sim.lines.size();
            sim.command("drop");
            QVERIFY(sim.waitForLine("^host dropped$", kScanTimeoutMs, dropStart) >= 0);
            connected = sim.waitForLine("^host attached$", kStartTimeoutMs, dropStart);
            QVERIFY2(connected >= 0, qPrintable(where + ": the application did not reconnect"));
            QVERIFY(sim.waitForLine(AppOnXvfb::kLastRequestLine, kStartTimeoutMs, connected) >= 0);
        }
        done = true;
    }
    writeCsv(samples);

    // The application opens the settings store afresh for every access, so a
    // sample may catch a file for a moment: a leak is what stays, so the
    // least count of the last samples is compared.
    const Sample& settled = samples.at(warmUp - 1);
    const Sample& last = samples.last();
    int maxThreads = 0;
    int maxFds = 0;
    for (int i = warmUp; i < samples.size(); ++i) {
        maxThreads = qMax(maxThreads, samples.at(i).threads);
        maxFds = qMax(maxFds, samples.at(i).fds);
    }
    int endThreads = std::numeric_limits<int>::max();
    int endFds = std::numeric_limits<int>::max();
    for (int i = qMax(warmUp, samples.size() - kTailSamples); i < samples.size(); ++i) {
        endThreads = qMin(endThreads, samples.at(i).threads);
        endFds = qMin(endFds, samples.at(i).fds);
    }
    qInfo().noquote() << QStringLiteral("%1 scans in %2 s; RSS %3 kB after scan %4, %5 kB after scan %6; "
                                        "threads %7, at the end %8, at most %9; fds %10, at the end %11, at most %12")
                             .arg(total)
                             .arg(last.elapsedMs / 1000)
                             .arg(settled.rssKb)
                             .arg(warmUp)
                             .arg(last.rssKb)
                             .arg(total)
                             .arg(settled.threads)
                             .arg(endThreads)
                             .arg(maxThreads)
                             .arg(settled.fds)
                             .arg(endFds)
                             .arg(maxFds);
    QVERIFY2(last.rssKb - settled.rssKb < kMaxRssGrowthKb, "resident memory grew after warm-up");
    QVERIFY2(endThreads <= settled.threads, "threads grew after warm-up");
    QVERIFY2(endFds <= settled.fds, "file descriptors grew after warm-up");
}

int main(int argc, char** argv)
{
    // Qt Test gives a test function five minutes; the long run takes longer.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) {
        const int scans = envNumber("ZETTIK_SOAK_SCANS", kDefaultScans);
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qint64(kStartTimeoutMs) + qint64(scans) * kScanTimeoutMs));
    }
    return runTestOnXvfb<TestSoak>(argc, argv, g_server, g_display);
}

#include "tst_soak.moc"
