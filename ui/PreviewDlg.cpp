#include "ui/PreviewDlg.h"

#include "device/ZettikDevice.h"

#include <QDebug>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Doubles as the watchdog and, through its remaining time, as the frame limiter.
constexpr int kWatchdogMs = 2000;
constexpr int kMinFrameSpacingMs = 100;

} // namespace

PreviewDlg::PreviewDlg(QWidget* parent) : QDialog(parent)
{
    m_imageLabel = new QLabel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_imageLabel);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    setWindowTitle(tr("Zettik Live Preview"));
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(kWatchdogMs);
    // A coarse timer may shift its expiry by 5 % (100 ms here), which would
    // blur the remaining time that the frame limiter reads.
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &PreviewDlg::onTimeout);
}

// Not exec(): that would show the empty window at once.
void PreviewDlg::runPreview(ZettikDevice* device)
{
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    startPreview(device);
    loop.exec();
}

void PreviewDlg::startPreview(ZettikDevice* device)
{
    qDebug() << "PreviewDlg::show";
    if (device) {
        // The device lives on its own thread: these connections are queued.
        connect(device, &ZettikDevice::sigScan, this, &PreviewDlg::onScan);
        connect(device, &ZettikDevice::sigPreview, this, &PreviewDlg::onImage);
        connect(device, &ZettikDevice::sigImage, this, &PreviewDlg::onImage);
        connect(device, &ZettikDevice::sigConnected, this, &PreviewDlg::onConnected);
    }
}

void PreviewDlg::onImage(const ByteImage& image)
{
    if (image.isEmpty())
        return;
    if (m_frameTimer.isActive() && m_frameTimer.interval() - m_frameTimer.remainingTime() <= kMinFrameSpacingMs)
        return;
    m_frameTimer.start();
    ByteImage frame = image;
    if (m_rotateFrames)
        frame.rotate90(false);
    fitWindow(frame.width, frame.height);
    m_imageLabel->setPixmap(QPixmap::fromImage(frame.toQImage(true, false)));
    // Shown only now, at the frame's size: before its first frame the window
    // would be an empty speck in the middle of the screen.
    if (!isVisible())
        show();
}

void PreviewDlg::fitWindow(int width, int height)
{
    if (m_imageLabel->size() == QSize(width, height))
        return;
    m_imageLabel->setFixedSize(width, height);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, width, height);
    const int w = qMin(width, available.width());
    const int h = qMin(height, available.height());
    // A Wayland compositor places windows itself and ignores the position:
    // a window of a fixed size it floats in the middle of the screen (sway)
    // or places like a dialog, where a resizable one would be tiled across
    // the whole screen with the frame in one corner.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        setFixedSize(w, h);
    setGeometry(available.left() + (available.width() - w) / 2, available.top() + (available.height() - h) / 2, w, h);
}

void PreviewDlg::onScan(bool start)
{
    Q_UNUSED(start);
    reject();
}

void PreviewDlg::done(int result)
{
    qDebug() << "PreviewDlg::close";
    QDialog::done(result);
}

void PreviewDlg::onConnected(int linkType)
{
    Q_UNUSED(linkType);
    reject();
}

void PreviewDlg::onTimeout()
{
    qWarning() << "PreviewDlg::onTimeout called";
    reject();
}

void PreviewDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    activateWindow();
    raise();
}
