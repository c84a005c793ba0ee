#pragma once

#include "ui/GuiManager.h"
#include "ui/PageKey.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtTest>

// A page's side of the web channel, spoken frame by frame over a real
// WebSocket, so that tests see exactly what a page sends and receives.
class WebChannelClient
{
public:
    static constexpr int kOpenTimeoutMs = 5000;
    enum Type {
        Signal = 1,
        PropertyUpdate = 2,
        Init = 3,
        Idle = 4,
        Invoke = 6,
        ConnectToSignal = 7,
        SetProperty = 9,
        Response = 10
    };

    explicit WebChannelClient(const QString& origin = QStringLiteral("file://")) : m_socket(origin)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
            // As a page does: property updates come only while it says it is idle.
            const int type = frames.last().value("type").toInt();
            if (type == PropertyUpdate ||
                (type == Response && frames.last().value("data").toObject().contains("device")))
                send({{"type", Idle}});
        });
    }

    // Connects as a page whose URL holds `key`; a page without one leaves
    // the query out.
    bool open(quint16 port, const QString& key = QString())
    {
        QSignalSpy connected(&m_socket, &QWebSocket::connected);
        QSignalSpy closed(&m_socket, &QWebSocket::disconnected);
        const QString query = key.isNull() ? QString() : QStringLiteral("/?token=") + key;
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(query)));
        QElapsedTimer clock;
        clock.start();
        while (connected.isEmpty() && closed.isEmpty() && clock.elapsed() < kOpenTimeoutMs)
            QTest::qWait(10);
        return !connected.isEmpty() && m_socket.state() == QAbstractSocket::ConnectedState;
    }

    // True once the server has closed the connection for a breach of its
    // rules, before the page has seen any of the channel.
    bool refused(int timeoutMs = kOpenTimeoutMs)
    {
        QSignalSpy closed(&m_socket, &QWebSocket::disconnected);
        if (m_socket.state() != QAbstractSocket::UnconnectedState && !closed.wait(timeoutMs))
            return false;
        return m_socket.closeCode() == QWebSocketProtocol::CloseCodePolicyViolated && frames.isEmpty();
    }

    void sendRaw(const QString& text) { m_socket.sendTextMessage(text); }
    void send(QJsonObject message) { sendRaw(QString::fromUtf8(QJsonDocument(message).toJson())); }
    QWebSocket& socket() { return m_socket; }

    // The answer to a request with an id, null when none came in time.
    QJsonObject request(QJsonObject message)
    {
        const int id = ++m_lastId;
        message.insert("id", id);
        send(message);
        const int at = waitFor(
            [id](const QJsonObject& f) { return f.value("type").toInt() == Response && f.value("id").toInt() == id; });
        return at < 0 ? QJsonObject() : frames.at(at);
    }

    // The published objects as the init answer describes them, with their
    // properties' current values.
    QJsonObject init() { return request({{"type", Init}}).value("data").toObject(); }

    QJsonValue property(const QString& object, const QString& name)
    {
        for (const QJsonValue& p : init().value(object).toObject().value("properties").toArray()) {
            if (p.toArray().at(1).toString() == name)
                return p.toArray().at(3);
        }
        return QJsonValue(QJsonValue::Undefined);
    }

    int index(const QString& object, const QString& kind, const QString& name)
    {
        const QJsonObject info = m_objects.isEmpty() ? (m_objects = init()) : m_objects;
        const QJsonObject described = info.value(object).toObject();
        // Methods and signals are listed as [name, index].
        for (const QJsonValue& entry : described.value(kind).toArray()) {
            if (kind != "properties" && entry.toArray().at(0).toString() == name)
                return entry.toArray().at(1).toInt();
        }
        // Properties as [index, name, [notify signal, its index], value]; the
        // notify signal's name is 1 when it is the property's name + "Changed".
        for (const QJsonValue& entry : described.value("properties").toArray()) {
            const QJsonArray p = entry.toArray();
            const QJsonArray notify = p.at(2).toArray();
            if (kind == "properties" && p.at(1).toString() == name)
                return p.at(0).toInt();
            const QString notifyName =
                notify.at(0).toInt() == 1 ? p.at(1).toString() + "Changed" : notify.at(0).toString();
            if (kind == "signals" && notifyName == name)
                return notify.at(1).toInt();
        }
        return -1;
    }

    void setProperty(const QString& object, const QString& name, const QJsonValue& value)
    {
        send({{"type", SetProperty},
              {"object", object},
              {"property", index(object, "properties", name)},
              {"value", value}});
    }

    QJsonValue invoke(const QString& object, const QString& method, const QJsonArray& args = {})
    {
        return request(
                   {{"type", Invoke}, {"object", object}, {"method", index(object, "methods", method)}, {"args", args}})
            .value("data");
    }

    void connectSignal(const QString& object, const QString& name)
    {
        send({{"type", ConnectToSignal}, {"object", object}, {"signal", index(object, "signals", name)}});
    }

    // A signal reaches a page directly, or, for a property's notify signal,
    // inside a property update.
    bool isSignal(const QJsonObject& frame, const QString& object, const QString& name)
    {
        const int signal = index(object, "signals", name);
        if (frame.value("type").toInt() == Signal)
            return frame.value("object").toString() == object && frame.value("signal").toInt() == signal;
        if (frame.value("type").toInt() != PropertyUpdate)
            return false;
        for (const QJsonValue& update : frame.value("data").toArray()) {
            const QJsonObject u = update.toObject();
            if (u.value("object").toString() == object &&
                u.value("signals").toObject().contains(QString::number(signal)))
                return true;
        }
        return false;
    }

    // Index in `frames` of the first frame from `from` on that matches, -1 after the time.
    template <typename Match> int waitFor(Match match, int from = 0, int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            for (int i = from; i < frames.size(); ++i) {
                if (match(frames.at(i)))
                    return i;
            }
            QTest::qWait(10);
        } while (clock.elapsed() < timeoutMs);
        return -1;
    }

    int waitForSignal(const QString& object, const QString& name, int from = 0, int timeoutMs = 5000)
    {
        return waitFor([&](const QJsonObject& f) { return isSignal(f, object, name); }, from, timeoutMs);
    }

    // The frames from `from` on, for a failure message.
    QString dump(int from = 0) const
    {
        QStringList out;
        for (int i = from; i < frames.size(); ++i)
            out << QString::fromUtf8(QJsonDocument(frames.at(i)).toJson(QJsonDocument::Compact)).left(300);
        return out.join('\n');
    }

    QList<QJsonObject> frames;

private:
    QWebSocket m_socket;
    QJsonObject m_objects;
    int m_lastId = 0;
};

// The key that the host puts into the URLs of the pages it opens.
inline QString keyOf(const GuiManager& host)
{
    return QUrlQuery(host.pageUrl("main.html", "")).queryItemValue(PageKey::queryItem());
}

// Connects as one of the application's own pages.
inline bool connectPage(WebChannelClient& page, const GuiManager& host)
{
    return page.open(host.serverPort(), keyOf(host));
}
