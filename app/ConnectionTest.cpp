#include "app/ConnectionTest.h"

#include "app/Configuration.h"
#include "device/DeviceText.h"
#include "device/ZettikLink.h"

namespace {

// An empty host, address 0 or a switched-off scanner never answers.
constexpr int kTimeoutMs = 15000;

} // namespace

ConnectionTest::ConnectionTest(QObject* parent) : QObject(parent), m_timeoutMs(kTimeoutMs)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(true); });
}

void ConnectionTest::start(LinkType linkType, const Configuration& configuration)
{
    stop();
    m_link = new ZettikLink(this);
    m_linkType = linkType;
    ZettikLink* link = m_link;
    // Whatever the link says first decides: connected, or not.
    const auto answered = [this, link] {
        if (link == m_link)
            finish(false);
    };
    connect(m_link, &ZettikLink::sigConnected, this, answered);
    connect(m_link, &ZettikLink::sigError, this, answered);
    if (linkType == LinkType::Bluetooth)
        m_link->setBtAddress(formatBtAddress(configuration.btAddr(), false), configuration.btPort());
    else
        m_link->setTcpAddress(configuration.hostName(), configuration.tcpPort());
    m_link->useLinkType(linkType);
    // A scanner that refuses our key fails the test, not the first scan.
    m_link->useTls(configuration.debugSwitch(Configuration::DebugSwitch::UseTls));
    m_link->setTlsKeyFile(configuration.tlsKeyFile());
    m_link->setListening(true);
    m_deadline.start(m_timeoutMs);
}

// A discarded test link may still signal before it is gone: it is cut off
// first, so that nothing it says counts for a later test.
void ConnectionTest::stop()
{
    m_deadline.stop();
    if (!m_link)
        return;
    disconnect(m_link, nullptr, this, nullptr);
    m_link->setListening(false);
    m_link->deleteLater();
    m_link = nullptr;
}

void ConnectionTest::finish(bool timedOut)
{
    if (!m_link)
        return;
    m_deadline.stop();
    QString error;
    if (!m_link->isConnected()) {
        error = m_link->errorString().isEmpty() || timedOut ? QStringLiteral("no answer within %1 ms").arg(m_timeoutMs)
                                                            : m_link->errorString();
    }
    const ZettikLink* ended = m_link;
    emit sigEnded(m_linkType, error);
    // Unless a listener has started the next test already.
    if (m_link == ended)
        stop();
}
