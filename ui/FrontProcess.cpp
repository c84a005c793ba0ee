/*
 * Runs the front-end window as a child process and relays its output to this program's log.
 * Opening starts the program with zoom and geometry as arguments, then sends the URL through its
 * standard input. A non-null process pointer means a window exists; it is cleared when the process
 * ends, and only then is the closing reported and another window possible.
 */
#include "ui/FrontProcess.h"

#include "platform/LogExcerpt.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 3000;
// Lines the window process writes are its log; a longer one is not its own.
constexpr qint64 kMaxLineBytes = 4096;

const char kProgramName[] = "zettik-front";
const char kPackagedDir[] = "../libexec/zettik";
const char kGlIntegrationVariable[] = "QT_XCB_GL_INTEGRATION";
const char kNoGlIntegration[] = "none";

} // namespace

FrontProcess::FrontProcess(const QString& program, QObject* parent) : FrontOpener(parent), m_program(program) {}

FrontProcess::~FrontProcess()
{
    if (!m_process)
        return;
    // Without this, the wait below could run onFinished, which clears the pointer still in use
    // here and emits sigClosed.
    disconnect(m_process, nullptr, this, nullptr);
    m_process->terminate();
    if (!m_process->waitForFinished(kStopTimeoutMs))
        m_process->kill();
    m_process->waitForFinished(kStopTimeoutMs);
}

QString FrontProcess::defaultProgram()
{
    const QDir dir(QCoreApplication::applicationDirPath());
    QString beside = dir.filePath(QLatin1String(kProgramName));
    if (QFileInfo(beside).isExecutable())
        return beside;
    // From /usr/bin this gives /usr/libexec/zettik/zettik-front; whether it exists shows only when
    // it is started.
    return QDir::cleanPath(dir.filePath(QLatin1String(kPackagedDir) + QLatin1Char('/') + kProgramName));
}

bool FrontProcess::open(const QUrl& url, float zoom, const QRect& geometry)
{
    if (m_process)
        return false;
    m_process = new QProcess(this);
    // The browser engine draws with OpenGL, which the tray process turns off for itself.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the value "none" is dropped; any other setting passes on to the child.
    if (environment.value(QLatin1String(kGlIntegrationVariable)) == QLatin1String(kNoGlIntegration))
        environment.remove(QLatin1String(kGlIntegrationVariable));
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::readyRead, this, &FrontProcess::forwardOutput);
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &FrontProcess::onFinished);
    const QString rect =
        QStringLiteral("%1,%2,%3,%4").arg(geometry.x()).arg(geometry.y()).arg(geometry.width()).arg(geometry.height());
    m_process->start(m_program,
                     {QStringLiteral("--zoom"), QString::number(double(zoom)), QStringLiteral("--rect"), rect});
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        qCritical().noquote() << "Cannot start the web front-end window" << logExcerpt(m_program) << ":"
                              << m_process->errorString();
        // A failed start is told by the return value alone, so no signal may follow.
        disconnect(m_process, nullptr, this, nullptr);
        m_process->deleteLater();
        m_process = nullptr;
        return false;
    }
    // The page's key goes through the pipe: a command line is readable by
    // every user of the machine.
    m_process->write(url.toEncoded() + '\n');
    // Qt closes the pipe once the pending bytes are written; the child then sees the end of its
    // input.
    m_process->closeWriteChannel();
    return true;
}

void FrontProcess::close()
{
    // Returns without waiting: until onFinished runs, open() still refuses.
    if (m_process)
        m_process->terminate();
}

void FrontProcess::forwardOutput()
{
    // An incomplete line stays buffered until its newline arrives.
    while (m_process && m_process->canReadLine()) {
        const QByteArray line = m_process->readLine(kMaxLineBytes).trimmed();
        // "<level> <text>": a line of the window's own log, bounded and
        // escaped there; anything else comes from the engine.
        const QString text = QString::fromUtf8(line.mid(2));
        // "W disk full" is logged as the warning "disk full"; "Warning" has no space in second
        // place and takes the default branch.
        switch (line.size() > 1 && line.at(1) == ' ' ? line.at(0) : '\0') {
        case 'D':
            qDebug().noquote() << text;
            break;
        case 'W':
            qWarning().noquote() << text;
            break;
        case 'C':
            qCritical().noquote() << text;
            break;
        default:
            if (!line.isEmpty())
                qDebug().noquote() << "UI front-end window:" << logExcerpt(line);
            break;
        }
    }
}

void FrontProcess::onFinished()
{
    // Lines still buffered must be read before the process object is given up.
    forwardOutput();
    // The process is still emitting the signal that led here, so it can't be deleted directly.
    m_process->deleteLater();
    // Cleared before the signal, so a receiver may call open() again at once.
    m_process = nullptr;
    emit sigClosed();
}
