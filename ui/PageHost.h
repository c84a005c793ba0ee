#pragma once

#include <QObject>

class QWidget;

// Where the tray sends the user's page requests: settings, test centre,
// support, about and the first-run page. It reports while a page or dialog of
// its own is open, because the tray menu and the typing of results are locked
// meanwhile.
class PageHost : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The page or dialog that holds the lock, null when none is open.
    virtual QWidget* openWindow() const { return nullptr; }

signals:
    void sigLocked(bool locked);

public slots:
    virtual void onSetup() = 0;
    virtual void onAbout() = 0;
    virtual void onTestCenter() = 0;
    virtual void onSupport() = 0;
    virtual void onWizzard() = 0;
};
