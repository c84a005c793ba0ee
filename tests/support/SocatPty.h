#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A pair of connected pseudo-terminals made by socat: the link opens one end as
// if it were the scanner's USB port, the test plays the scanner on the other.
class SocatPty
{
public:
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        m_process.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=%1").arg(nearPath()),
                                                  QStringLiteral("pty,raw,echo=0,link=%1").arg(farPath())});
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            if (QFileInfo::exists(nearPath()) && QFileInfo::exists(farPath()))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Ends socat, which makes both terminals go away as an unplugged scanner would.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    ~SocatPty() { stop(); }

    QString nearPath() const { return m_dir.filePath(QStringLiteral("near")); }
    QString farPath() const { return m_dir.filePath(QStringLiteral("far")); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
