#pragma once

#include "ui/FrontOpener.h"

#include <QString>

class QProcess;

// Opens the front-end window in a process of its own, so that the browser
// engine and its graphics stack are loaded only while a page is shown and
// leave with the window. The page reaches the application over the local
// WebSocket server like any page; the window process knows nothing else.
class FrontProcess : public FrontOpener
{
    Q_OBJECT

public:
    explicit FrontProcess(const QString& program = defaultProgram(), QObject* parent = nullptr);
    ~FrontProcess() override;

    // The window program beside the executable (the build tree), else where
    // the package keeps it.
    static QString defaultProgram();

    bool open(const QUrl& url, float zoom, const QRect& geometry) override;
    void close() override;

private:
    void forwardOutput();
    void onFinished();

    QString m_program;
    QProcess* m_process = nullptr;
};
