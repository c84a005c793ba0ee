#pragma once

#include <QElapsedTimer>
#include <QThread>

// Holds key events at least a given time apart: a compositor or the desktop
// portal loses keys that come faster than its path to the program carries
// them. The first key goes at once.
class KeyPacer
{
public:
    explicit KeyPacer(qint64 minIntervalNs) : m_minIntervalNs(minIntervalNs) {}

    // Sleeps until the next key may go, and counts it as sent.
    void waitForNextKey()
    {
        const qint64 wait = m_minIntervalNs - m_sinceLastKey.nsecsElapsed();
        if (m_sinceLastKey.isValid() && wait > 0)
            QThread::usleep(ulong(wait / 1000));
        m_sinceLastKey.start();
    }

private:
    qint64 m_minIntervalNs;
    QElapsedTimer m_sinceLastKey;
};
