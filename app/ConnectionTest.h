#pragma once

#include "device/LinkType.h"

#include <QObject>
#include <QString>
#include <QTimer>

class Configuration;
class ZettikLink;

// A test of a wireless link's stored address, on a link of its own beside
// the device's: it passes when the scanner answers there, speaking as the
// real link will (TLS and its key included), and fails when it refuses or
// says nothing within the timeout.
class ConnectionTest : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionTest(QObject* parent = nullptr);

    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }

    // Ends a test under way without a result, then tries the address the
    // configuration holds for `linkType` (Bluetooth or TCP).
    void start(LinkType linkType, const Configuration& configuration);
    // Ends a test under way without a result.
    void stop();
    // The link under test; None while no test runs.
    LinkType linkType() const { return m_link ? m_linkType : LinkType::None; }

signals:
    // The test has ended: `error` is empty when it passed, else why not.
    // The test still counts as running while this is said.
    void sigEnded(LinkType linkType, const QString& error);

private:
    void finish(bool timedOut);

    ZettikLink* m_link = nullptr;
    LinkType m_linkType = LinkType::None;
    QTimer m_deadline;
    int m_timeoutMs;
};
