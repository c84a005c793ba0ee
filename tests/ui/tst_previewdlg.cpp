/*
 * Drives the preview dialog with signals emitted by the test itself. runPreview returns when the
 * dialog closes, so whatever should happen meanwhile is queued beforehand with single-shot timers
 * that fire in the dialog's event loop. The elapsed time then tells whether a device signal or the
 * dialog's own watchdog closed it. The last two tests skip runPreview and hand frames straight to
 * onImage.
 */
#include "device/ZettikDevice.h"
#include "ui/PreviewDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// A device object that never listens: the test emits its signals as the
// device thread would.
using FakeDevice = ZettikDevice;

class TestPreviewDlg : public QObject
{
    Q_OBJECT

private:
    // One byte for each pixel, all of the same value; different values make frames that can be
    // told apart.
    static ByteImage frame(quint16 width, quint16 height, char value = 1)
    {
        return ByteImage(width, height, QByteArray(width * height, value));
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        qRegisterMetaType<ByteImage>("ByteImage");
    }

    void init() { QSettings().clear(); }

    void closesOnDeviceSignals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("scan start") << 0;
        QTest::newRow("scan end") << 1;
        QTest::newRow("connection change") << 2;
    }

    void closesOnDeviceSignals()
    {
        QFETCH(int, signal);
        FakeDevice device;
        PreviewDlg dialog;
        QTimer::singleShot(50, &device, [&] {
            if (signal == 2)
                emit device.sigConnected(0);
            else
                emit device.sigScan(signal == 0);
        });
        QElapsedTimer clock;
        clock.start();
        dialog.runPreview(&device);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Well below the roughly 2 s of the watchdog, so the signal sent after 50 ms must have
        // closed the dialog.
        QVERIFY(clock.elapsed() < 1500);
    }

    // The watchdog runs from the first shown frame; without frames only the
    // scan's end closes the preview.
    void watchdog()
    {
        FakeDevice device;
        PreviewDlg dialog;
        // Later than the watchdog would strike if it ran from the start; the 2500 checked below
        // leaves 100 ms for timer inaccuracy.
        QTimer::singleShot(2600, &device, [&] { emit device.sigScan(false); });
        QElapsedTimer clock;
        clock.start();
        // An announced message that does not arrive fails the test, so this also checks that the
        // dialog logs its opening and closing.
        QTest::ignoreMessage(QtDebugMsg, "PreviewDlg::show");
        QTest::ignoreMessage(QtDebugMsg, "PreviewDlg::close");
        dialog.runPreview(&device);
        QVERIFY(clock.elapsed() >= 2500);

        PreviewDlg second;
        QTimer::singleShot(0, &device, [&] { emit device.sigImage(frame(320, 96)); });
        // A backstop that keeps the test from hanging; the limit of 9000 ms below proves that the
        // dialog did not wait for it.
        QTimer::singleShot(10000, &device, [&] { emit device.sigScan(false); });
        clock.restart();
        QTest::ignoreMessage(QtWarningMsg, "PreviewDlg::onTimeout called");
        second.runPreview(&device);
        QVERIFY(clock.elapsed() >= 1900);
        QVERIFY(clock.elapsed() < 9000);
    }

    // Before its first frame the window would be an empty speck: it appears
    // with the frame, at the frame's size.
    void appearsWithTheFirstFrame()
    {
        FakeDevice device;
        PreviewDlg dialog;
        // Starts as true, so the test fails if the timer's lambda does not run.
        bool visibleBeforeFrame = true;
        QRect shownAt;
        QTimer::singleShot(200, &device, [&] {
            visibleBeforeFrame = dialog.isVisible();
            emit device.sigImage(frame(320, 96));
        });
        // The geometry is taken while the dialog is still open, as it is hidden once runPreview
        // returns.
        QTimer::singleShot(400, &device, [&] {
            shownAt = dialog.isVisible() ? dialog.geometry() : QRect();
            emit device.sigScan(false);
        });
        dialog.runPreview(&device);
        QVERIFY(!visibleBeforeFrame);
        QCOMPARE(shownAt.size(), QSize(320, 96));
        QVERIFY(!dialog.isVisible());
    }

    // Sends 40 frames 30 ms apart, about 1.2 s in all. With at most one picture per 100 ms that
    // allows 1200 / 100 + 1 = 13 of them.
    void frameRateIsLimited()
    {
        PreviewDlg dialog;
        QLabel* label = dialog.findChild<QLabel*>();
        QVERIFY(label);
        qint64 lastKey = 0;
        int shown = 0;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 40; ++i) {
            dialog.onImage(frame(320, 96, char(1 + i)));
            // The key changes with the label's pixmap and is 0 for a null one, so counting changes
            // counts the pictures shown.
            const qint64 key = label->pixmap(Qt::ReturnByValue).cacheKey();
            if (key != lastKey) {
                ++shown;
                lastKey = key;
            }
            QTest::qWait(30);
        }
        QVERIFY(shown >= 2);
        QVERIFY2(shown <= clock.elapsed() / 100 + 1, qPrintable(QString::number(shown)));
    }

    void rotationAndEmptyFrames()
    {
        PreviewDlg dialog;
        dialog.setRotateFrames(true);
        QLabel* label = dialog.findChild<QLabel*>();
        dialog.onImage(ByteImage());
        // Longer than the 100 ms between frames, so the next frame is not held back by the rate
        // limit.
        QTest::qWait(150);
        dialog.onImage(frame(480, 64));
        QCOMPARE(label->size(), QSize(64, 480));
        QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(64, 480));
    }
};

QTEST_MAIN(TestPreviewDlg)
#include "tst_previewdlg.moc"
