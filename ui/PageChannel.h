#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QObject;
class QTcpSocket;

// The web channel on which the pages reach the application's objects, over the
// WebSocket connections that the host accepts. It lives in a module of its own
// (the web-channel library brings the QML engine's along, about 1.5 MB
// resident, and a tray program spends most of its life with no page open): the
// host loads it with the first connection and unloads it once every
// connection has gone.
class PageChannel
{
public:
    static constexpr int kMaxPages = 32;
    // The pages' bridge script sends a sign of life every minute.
    static constexpr int kIdleTimeoutMs = 5 * 60 * 1000;

    struct Setup
    {
        // What a page's URL must carry to be let in.
        QString key;
        // Whether a browser's Origin header belongs to our pages.
        std::function<bool(const QString& origin)> originAllowed;
        // Published to the pages under these names; they outlive the channel.
        QList<QPair<QString, QObject*>> objects;
        // Told whenever socketCount() changes.
        std::function<void()> changed;
        int idleTimeoutMs = kIdleTimeoutMs;
    };

    virtual ~PageChannel() = default;

    // A connection just accepted, taken over as a child: the WebSocket
    // handshake, the checks, the channel.
    virtual void take(QTcpSocket* socket) = 0;
    // Connections let in and still open.
    virtual int pageCount() const = 0;
    // Every connection taken and not yet gone, let in or not.
    virtual int socketCount() const = 0;
    virtual void setIdleTimeout(int ms) = 0;
};

using ZettikPageChannelFactory = PageChannel* (*)(const PageChannel::Setup& setup);

#define ZETTIK_PAGE_CHANNEL_FACTORY "zettikCreatePageChannel"
