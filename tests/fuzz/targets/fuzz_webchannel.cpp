// The web-channel messages a page sends over its WebSocket: the JSON parse in
// the transport and the channel's handling of what it parsed (object lookup,
// method calls with their arguments, property reads and writes).
#include "FuzzCheck.h"

#include "pagechannel/Transport.h"

#include <QCoreApplication>
#include <QWebChannel>
#include <QWebSocket>

namespace {

// Stands in for the peers the pages talk to: a method with arguments of the
// kinds theirs take, a property, and a signal.
class Probe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER m_text NOTIFY textChanged)
public:
    Q_INVOKABLE int take(int number, const QString& text, const QVariantList& list)
    {
        return number + text.size() + list.size();
    }
    Q_INVOKABLE void setFlag(bool on) { m_flag = on; }
signals:
    void textChanged();

private:
    QString m_text;
    bool m_flag = false;
};

struct Channel
{
    QWebSocket* socket = new QWebSocket;
    Transport* transport = new Transport(socket);
    QWebChannel channel;
    Probe probe;

    Channel()
    {
        channel.registerObject(QStringLiteral("probe"), &probe);
        channel.connectTo(transport);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    static Channel* channel = new Channel;
    channel->transport->onMessageReceived(QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)));
    // Property updates go out from a timer.
    QCoreApplication::processEvents();
    return 0;
}

#include "fuzz_webchannel.moc"
