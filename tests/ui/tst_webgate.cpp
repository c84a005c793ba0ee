#include "BridgeTestLog.h"
#include "WebChannelClient.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/GuiManager.h"
#include "ui/PageChannel.h"
#include "ui/PageKey.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr int kReplyTimeoutMs = 5000;

bool webChannelMapped()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt5WebChannel");
}

// How a key that a client presents relates to the host's.
enum PresentedKey { OwnKey, NoKey, EmptyKey, LastCharacterChanged, KeyPrefix, KeyAndMore };

} // namespace

// The host's WebSocket server as a stranger meets it: which connections reach
// the web channel, how many and for how long, and on which port it listens.
class TestWebGate : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_install;

private slots:
    void initTestCase() { startBridgeTests(); }

    void init() { resetBridgeTest(); }

    // The key never reaches the log, wherever it stands in an address; a
    // parameter that only ends in the same name is left alone.
    void keyCutFromLoggedAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");
        QTest::newRow("last") << "file:///front/settings.html?port=1&token=0a1b"
                              << "file:///front/settings.html?port=1&token=…";
        QTest::newRow("first") << "https://front.example.ch/main.html?token=0a1b&tab=lang"
                               << "https://front.example.ch/main.html?token=…&tab=lang";
        QTest::newRow("before a fragment") << "file:///a.html?token=0a1b#top"
                                           << "file:///a.html?token=…#top";
        QTest::newRow("twice") << "file:///a.html?token=1&token=2"
                               << "file:///a.html?token=…&token=…";
        QTest::newRow("empty key") << "file:///a.html?token=&tab=x"
                                   << "file:///a.html?token=…&tab=x";
        QTest::newRow("other name") << "file:///a.html?mytoken=1&atoken=2"
                                    << "file:///a.html?mytoken=1&atoken=2";
        QTest::newRow("in the path") << "file:///token=1/a.html"
                                     << "file:///token=1/a.html";
        QTest::newRow("no query") << "file:///a.html"
                                  << "file:///a.html";
    }

    void keyCutFromLoggedAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, logged);
        QCOMPARE(PageKey::withoutKey(url), logged);
    }

    // A page cannot make the application buffer without bound: an oversized
    // message ends that connection, and the others go on.
    void oversizedMessageCloses()
    {
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient other;
        QVERIFY(connectPage(other, host));
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        QSignalSpy closed(&page.socket(), &QWebSocket::disconnected);
        page.sendRaw(QString(2 << 20, QLatin1Char(' ')));
        QVERIFY(closed.wait(kReplyTimeoutMs));
        QVERIFY(other.init().contains("device"));
    }

    void originChecked_data()
    {
        QTest::addColumn<bool>("useWebSource");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("local page, Chromium") << false << "null" << true;
        QTest::newRow("local page") << false << "file://" << true;
        QTest::newRow("web site") << false << "http://127.0.0.1:8000" << false;
        QTest::newRow("no origin") << false << "" << false;
        QTest::newRow("configured web source") << true << "https://front.example.ch" << true;
        QTest::newRow("other https site") << true << "https://front.example.ch.evil.net" << false;
    }

    void originChecked()
    {
        QFETCH(bool, useWebSource);
        QFETCH(QString, origin);
        QFETCH(bool, accepted);
        // A free port for the fixed-port case.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 freePort = probe.serverPort();
        probe.close();
        QSettings().setValue("Debug/UseWebSource", useWebSource);
        QSettings().setValue("Debug/WebSource", "https://front.example.ch/zettik/");
        QSettings().setValue("Debug/WebChannelPort", freePort);
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        if (useWebSource)
            QCOMPARE(host.serverPort(), freePort);
        WebChannelClient page(origin);
        QCOMPARE(connectPage(page, host), accepted);
        QCOMPARE(s_log.contains(QStringLiteral("UI connection refused from origin \"%1\"").arg(origin)), !accepted);
        if (accepted)
            QVERIFY(page.init().contains("device"));
    }

    // The Origin proves nothing: a sandboxed frame on any site sends "null",
    // and a local program any Origin it likes. Only the key that the
    // application put into its own pages' URLs lets a page in; the log says
    // why one was refused, never what the key is.
    void keyRequired_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("refusal"); // empty: let in
        QTest::newRow("own page") << "null" << int(OwnKey) << "";
        QTest::newRow("sandboxed frame, no key") << "null" << int(NoKey) << "the page's key is missing";
        QTest::newRow("empty key") << "null" << int(EmptyKey) << "the page's key is missing";
        QTest::newRow("last character changed") << "null" << int(LastCharacterChanged) << "the page's key is wrong";
        QTest::newRow("a prefix of the key") << "file://" << int(KeyPrefix) << "the page's key is wrong";
        QTest::newRow("the key and more") << "file://" << int(KeyAndMore) << "the page's key is wrong";
    }

    void keyRequired()
    {
        QFETCH(QString, origin);
        QFETCH(int, key);
        QFETCH(QString, refusal);
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        const QString own = keyOf(host);
        // At least 128 bits, in hexadecimal.
        QVERIFY2(QRegularExpression("^[0-9a-f]{32,}$").match(own).hasMatch(), qPrintable(own));
        QString presented = own;
        if (key == NoKey)
            presented = QString();
        else if (key == EmptyKey)
            presented = "";
        else if (key == LastCharacterChanged)
            presented[presented.size() - 1] = presented.endsWith('0') ? '1' : '0';
        else if (key == KeyPrefix)
            presented.chop(1);
        else if (key == KeyAndMore)
            presented += "0";
        WebChannelClient page(origin);
        page.open(host.serverPort(), presented);
        if (refusal.isEmpty()) {
            QVERIFY(page.init().contains("device"));
        } else {
            QVERIFY(page.refused());
            QVERIFY(s_log.contains("UI connection refused: " + refusal));
            QCOMPARE(host.connectionCount(), 0);
        }
        QVERIFY(s_log.filter(own.left(8)).isEmpty());
    }

    // Keys are drawn afresh at every start: one start's key does not open another's.
    void keyPerStart()
    {
        AppCore core(nullptr, m_install.path());
        GuiManager first(core.configuration());
        GuiManager second(core.configuration());
        QVERIFY(keyOf(first) != keyOf(second));
        WebChannelClient page;
        page.open(second.serverPort(), keyOf(first));
        QVERIFY(page.refused());
    }

    // A flood of connections cannot use up the process's descriptors: past
    // the bound a page is refused, and a place that is freed is taken again.
    void connectionsBounded()
    {
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        std::vector<std::unique_ptr<WebChannelClient>> pages;
        for (int i = 0; i < PageChannel::kMaxPages; ++i) {
            pages.push_back(std::make_unique<WebChannelClient>());
            QVERIFY(connectPage(*pages.back(), host));
        }
        QTRY_COMPARE(host.connectionCount(), PageChannel::kMaxPages);
        WebChannelClient extra;
        extra.open(host.serverPort(), keyOf(host));
        QVERIFY(extra.refused());
        QVERIFY(s_log.contains("UI connection refused: too many pages are connected"));

        pages.front()->socket().close();
        QTRY_COMPARE(host.connectionCount(), PageChannel::kMaxPages - 1);
        WebChannelClient next;
        QVERIFY(connectPage(next, host));
        QVERIFY(next.init().contains("device"));
        QVERIFY(pages.back()->init().contains("device"));
    }

    // The channel's module, and the web-channel library with it, is in memory
    // only while pages are connected, and comes back for the next page as it
    // was: the tray program spends most of its life with no page open.
    void channelLoadedWhilePagesConnected()
    {
        constexpr int kUnloadDelayMs = 100;
        constexpr int kRounds = 3;
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        host.setChannelUnloadDelay(kUnloadDelayMs);
        QVERIFY(!host.isChannelLoaded());
        QVERIFY(!webChannelMapped());
        for (int round = 0; round < kRounds; ++round) {
            {
                WebChannelClient refused;
                refused.open(host.serverPort(), "0");
                QVERIFY(refused.refused());
                WebChannelClient first;
                WebChannelClient second;
                QVERIFY(connectPage(first, host));
                QVERIFY(connectPage(second, host));
                QVERIFY(host.isChannelLoaded());
                QVERIFY(webChannelMapped());
                first.socket().close();
                QTRY_COMPARE(host.connectionCount(), 1);
                // One page is still there: the channel stays.
                QTest::qWait(3 * kUnloadDelayMs);
                QVERIFY(host.isChannelLoaded());
                QVERIFY(second.init().contains("device"));
            }
            QTRY_VERIFY(!host.isChannelLoaded());
            QVERIFY2(!webChannelMapped(), "the web-channel library stayed in memory");
        }
        QVERIFY(s_log.filter("stays loaded").isEmpty());
    }

    // A connection that stays silent is closed; one that speaks stays open.
    void idleConnectionsClosed()
    {
        constexpr int kIdleMs = 400;
        constexpr int kSpeakEveryMs = 50;
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        host.setIdleTimeout(kIdleMs);
        WebChannelClient quiet;
        WebChannelClient speaking;
        QVERIFY(connectPage(quiet, host));
        QVERIFY(connectPage(speaking, host));
        QSignalSpy quietClosed(&quiet.socket(), &QWebSocket::disconnected);
        QSignalSpy speakingClosed(&speaking.socket(), &QWebSocket::disconnected);
        QElapsedTimer clock;
        clock.start();
        while (quietClosed.isEmpty() && clock.elapsed() < kReplyTimeoutMs) {
            speaking.send({{"type", WebChannelClient::Idle}});
            QTest::qWait(kSpeakEveryMs);
        }
        QCOMPARE(quietClosed.count(), 1);
        QVERIFY(clock.elapsed() >= kIdleMs);
        QCOMPARE(quiet.socket().closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
        QCOMPARE(speakingClosed.count(), 0);
        QVERIFY(speaking.init().contains("device"));
        QVERIFY(!s_log.filter("UI connection closed after 0.4 s without a message").isEmpty());
    }

    // A port outside 1 to 65535 is not cut to 16 bits: the default is used.
    void portOutOfRange_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("70000 (4464 when cut)") << "70000";
        QTest::newRow("-1 (65535 when cut)") << "-1";
        QTest::newRow("0") << "0";
        QTest::newRow("not a number") << "port";
    }

    void portOutOfRange()
    {
        QFETCH(QString, stored);
        QSettings().setValue("Debug/UseWebSource", true);
        QSettings().setValue("Debug/WebSource", "https://front.example.ch/zettik/");
        QSettings().setValue("Debug/WebChannelPort", stored);
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        QVERIFY2(!s_log
                      .filter(QRegularExpression("^Debug/WebChannelPort -?\\d+ is not a port from 1 to 65535, "
                                                 "using 12345$"))
                      .isEmpty(),
                 qPrintable(s_log.join('\n')));
        QVERIFY2(host.serverPort() == 12345 || !s_log.filter("Cannot listen on port 12345:").isEmpty(),
                 qPrintable(QString::number(host.serverPort())));
    }

    // The failure to listen is told once the event loop runs, when the tray
    // that shows the core's messages is connected; it is in the log at once.
    void listenFailureReachesUser()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        QSettings().setValue("Debug/UseWebSource", true);
        QSettings().setValue("Debug/WebSource", "https://front.example.ch/zettik/");
        QSettings().setValue("Debug/WebChannelPort", taken.serverPort());
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        const QString text = QStringLiteral("Cannot listen on port %1: ").arg(taken.serverPort());
        QVERIFY(!s_log.filter(text).isEmpty());
        QSignalSpy shown(&core, &AppCore::sigShowMessage);
        QVERIFY(shown.wait(kReplyTimeoutMs));
        QCOMPARE(shown.at(0).at(0).toInt(), 2);
        QCOMPARE(shown.at(0).at(1).toString(), QString("Zettik GUI"));
        QVERIFY2(shown.at(0).at(2).toString().startsWith(text), qPrintable(shown.at(0).at(2).toString()));
    }
};

QTEST_MAIN(TestWebGate)
#include "tst_webgate.moc"
