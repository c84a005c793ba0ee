#pragma once

#include "front/FrontWindow.h"
#include "ui/FrontOpener.h"

#include <QPointer>

// Shows the page window in the test's own process, where its widgets and its
// page can be looked at; the application shows the same window in a process
// of its own.
class InProcessFront : public FrontOpener
{
public:
    bool open(const QUrl& url, float zoom, const QRect& geometry) override
    {
        if (m_window)
            return false;
        m_window = new FrontWindow(url, zoom, geometry);
        connect(m_window, &QObject::destroyed, this, &FrontOpener::sigClosed);
        m_window->show();
        return true;
    }
    void close() override
    {
        if (m_window)
            m_window->close();
    }
    QWidget* window() const override { return m_window; }

private:
    QPointer<FrontWindow> m_window;
};
