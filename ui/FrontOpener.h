#pragma once

#include <QObject>
#include <QRect>
#include <QUrl>

class QWidget;

// Shows one page of the web front-end in a window of its own, sized and
// zoomed as the host worked out, and tells when that window has gone.
class FrontOpener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False when no window could be opened (nothing is reported later then).
    virtual bool open(const QUrl& url, float zoom, const QRect& geometry) = 0;
    virtual void close() = 0;
    // The window when it lives in this process, else null.
    virtual QWidget* window() const { return nullptr; }

signals:
    void sigClosed();
};
