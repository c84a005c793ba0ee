#pragma once

#include "imaging/ByteImage.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class ZettikDevice;

// The live preview of one scan: a small frameless window on top of all others
// that shows the frames as they arrive and closes itself when the scan ends,
// the connection changes, or no frame has come for two seconds.
class PreviewDlg : public QDialog
{
    Q_OBJECT

public:
    explicit PreviewDlg(QWidget* parent = nullptr);

    // Shows the frames of `device` until the dialog closes. The window
    // appears with the first frame.
    void runPreview(ZettikDevice* device);
    // The same without waiting: returns at once; finished() tells when the
    // dialog has closed.
    void startPreview(ZettikDevice* device);
    // Frames that arrive turned by a quarter (the Rot90 debug switch).
    void setRotateFrames(bool on) { m_rotateFrames = on; }

public slots:
    void onScan(bool start);
    void onImage(const ByteImage& image);
    void onConnected(int linkType);
    void onTimeout();

protected:
    void showEvent(QShowEvent* event) override;
    // Every way the preview closes (the scan's end, the core, the watchdog,
    // a new connection, the user) logs it once here, before the result that
    // waited for it goes out.
    void done(int result) override;

private:
    void fitWindow(int width, int height);

    QLabel* m_imageLabel = nullptr;
    QTimer m_frameTimer;
    bool m_rotateFrames = false;
};
