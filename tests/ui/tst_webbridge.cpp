#include "WebChannelClient.h"
#include "support/SimProcess.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/DevicePeer.h"
#include "ui/GuiManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 20000;
constexpr int kReplyTimeoutMs = 5000;
const char kPngPrefix[] = "data:image/png;base64,";

QStringList s_log;
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    s_log.append(text);
}

ScanItem item(quint8 kind, const QByteArray& text, bool failed)
{
    ScanItem result;
    result.kind = kind;
    result.text = text;
    result.failed = failed;
    return result;
}

// Stands in for the desktop's URL handler.
class UrlRecorder : public QObject
{
    Q_OBJECT

public slots:
    void open(const QUrl& url) { urls.append(url); }

public:
    QList<QUrl> urls;
};

} // namespace

// The bridge objects and their transport, seen from a page: a real WebSocket
// client speaking the web-channel protocol to the host's server.
class TestWebBridge : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_install;

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        qRegisterMetaType<ByteImage>("ByteImage");
        registerScanResultsMetaType();
        QDir().mkpath(m_install.filePath("Config"));
        QFile cci(m_install.filePath("Config/ZkPenConfig.cci"));
        QVERIFY(cci.open(QIODevice::WriteOnly));
        cci.write("[KREDITOR]\nKred1=Alpha\nKred2=Beta\nKred3=Gamma\n");
        qInstallMessageHandler(collect);
    }

    void init()
    {
        QSettings().clear();
        s_log.clear();
    }

    void contractAsPublished()
    {
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(page.open(host.serverPort()));
        const QJsonObject objects = page.init();
        const QJsonObject device = objects.value("device").toObject();
        const QJsonObject application = objects.value("application").toObject();
        QCOMPARE(device.value("enums").toObject().value("ScanResult").toObject().value("CodelineFail").toInt(), -2);
        QCOMPARE(application.value("enums").toObject().value("AppLang").toObject().value("UnknownLang").toInt(), -1);
        QCOMPARE(page.property("application", "appUpdateAvailable").toString(), QString(""));
        QCOMPARE(page.property("device", "fwUpdateAvailable").toString(), QString(""));
        QCOMPARE(page.property("device", "failedFwUpdates").toInt(-1), 0);
        QCOMPARE(page.property("device", "lastConnectionError").toInt(-1), 0);
        QCOMPARE(page.property("application", "financialSoftwares").toString(), QString("Alpha\nBeta\nGamma"));
        QVERIFY(s_log.contains("UI financialSoftwares read"));
    }

    void preferredRoundTrip()
    {
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        core.configuration()->setPreferredSoftwares({"A", "B"});
        QSettings().remove("Softwares/Selected");
        WebChannelClient page;
        QVERIFY(page.open(host.serverPort()));
        QCOMPARE(page.property("application", "preferredFinancialSoftwares").toString(), QString("A\nB"));

        QSignalSpy selected(core.configuration(), &Configuration::sigSoftwareSelected);
        page.setProperty("application", "preferredFinancialSoftwares", " C \n\nD");
        QTRY_COMPARE_WITH_TIMEOUT(core.configuration()->preferredSoftwares(), QStringList({"C", "D"}), kReplyTimeoutMs);
        QCOMPARE(core.configuration()->selectedSoftware(), QString("C"));
        QCOMPARE(selected.count(), 1);
    }

    void appLangWrite_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("stored");
        QTest::newRow("Italian") << 2 << 2;
        QTest::newRow("English") << 3 << 3;
        QTest::newRow("5: out of range") << 5 << 0;
        QTest::newRow("-1: out of range") << -1 << 0;
    }

    void appLangWrite()
    {
        QFETCH(int, written);
        QFETCH(int, stored);
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        core.configuration()->setAppLang(0);
        WebChannelClient page;
        QVERIFY(page.open(host.serverPort()));
        page.connectSignal("application", "appLangChanged");

        page.setProperty("application", "appLang", written);
        if (stored == written) {
            // The change comes back to the page as the notify signal with the new value.
            QVERIFY2(page.waitForSignal("application", "appLangChanged") >= 0, qPrintable(page.dump()));
            QVERIFY(s_log.contains(QStringLiteral("UI appLang written %1").arg(written)));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(s_log.contains(QStringLiteral("UI appLang: value out of range %1").arg(written)),
                                     kReplyTimeoutMs);
        }
        QCOMPARE(QSettings().value("Application/Language").toInt(), stored);
        QCOMPARE(page.property("application", "appLang").toInt(), stored);
    }

    // A refused switch flips back on the page, which otherwise keeps showing
    // what it wrote.
    void refusedStartWithDesktopReachesThePage()
    {
        AppCore core(nullptr, m_install.path());
        core.configuration()->setAutostartProgram("/opt/zettik\nExec=/tmp/other");
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(page.open(host.serverPort()));
        page.connectSignal("application", "otherChanges");
        page.setProperty("application", "startWithDesktop", true);
        QVERIFY2(page.waitForSignal("application", "otherChanges") >= 0, qPrintable(page.dump()));
        QCOMPARE(page.property("application", "startWithDesktop").toBool(true), false);
        QVERIFY(!QFile::exists(Configuration::autostartFile()));
    }

    // The page may open web and mail addresses in the system browser, nothing else.
    void showUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("support site") << "https://www.morvane.ch/zettik/support" << true;
        QTest::newRow("mail") << "mailto:support@morvane.ch" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("other scheme") << "ssh://host" << false;
        QTest::newRow("not a URL") << "http://[::1" << false;
    }

    void showUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        UrlRecorder recorder;
        for (const char* scheme : {"https", "http", "mailto", "file", "ssh"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(page.open(host.serverPort()));
        page.invoke("application", "showUrl", {url});
        for (const char* scheme : {"https", "http", "mailto", "file", "ssh"})
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(recorder.urls, opened ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
        QVERIFY(s_log.contains("UI showUrl called"));
    }

    void scanResultReachesPage_data()
    {
        QTest::addColumn<ScanResults>("results"); // empty: a QR text read by the device itself
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("picture");
        QTest::newRow("failed code line")
            << ScanResults{item(ScanItemKind::Codeline, "0100000123453>", true)} << 254 << "CodelineFail" << true;
        QTest::newRow("failed IBAN") << ScanResults{item(ScanItemKind::Iban, "CH00", true)} << 253 << "IbanFail"
                                     << true;
        QTest::newRow("QR code") << ScanResults{item(ScanItemKind::QrCode, "SPC", false)} << 1 << "QrCodeSucc" << true;
        QTest::newRow("QR text from the device, no picture") << ScanResults() << 1 << "QrCodeSucc" << false;
    }

    void scanResultReachesPage()
    {
        QFETCH(ScanResults, results);
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(bool, picture);
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(page.open(host.serverPort()));
        page.connectSignal("device", "scanResult");
        page.init(); // the connection is made once this answer is back

        QVERIFY(QMetaObject::invokeMethod(&core, "onScan", Qt::DirectConnection, Q_ARG(bool, true)));
        QString text = "SPC";
        if (results.isEmpty()) {
            QVERIFY(QMetaObject::invokeMethod(&core, "onMessage", Qt::DirectConnection, Q_ARG(quint16, 0x0039),
                                              Q_ARG(QVariant, QVariant(QByteArray("SPC")))));
        } else {
            text = QString::fromUtf8(results.first().text);
            QVERIFY(QMetaObject::invokeMethod(&core, "onResult", Qt::DirectConnection,
                                              Q_ARG(ByteImage, ByteImage(4, 2)), Q_ARG(ScanResults, results)));
        }
        const int at = page.waitForSignal("device", "scanResult");
        QVERIFY(at >= 0);
        const QJsonArray args = page.frames.at(at).value("args").toArray();
        QCOMPARE(args.at(0).toInt(), code);
        QCOMPARE(args.at(1).toString(), text);
        const QString image = args.at(2).toString();
        QVERIFY(image.startsWith(kPngPrefix));
        if (picture) {
            const QImage decoded = QImage::fromData(QByteArray::fromBase64(image.mid(22).toLatin1()), "PNG");
            QCOMPARE(decoded.size(), QSize(4, 2));
        } else {
            QCOMPARE(image, QString(kPngPrefix));
        }
        QVERIFY2(s_log.contains(QStringLiteral("UI signal scanResult emitted: %1 Data: \"%2\"").arg(name, text)),
                 qPrintable(s_log.filter("scanResult").join('\n')));
    }

    void logExcerpt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("short, white space collapsed") << "  a \n\t b  "
                                                      << "a b";
        QTest::newRow("53 characters exactly") << QString(53, 'x') << QString(53, 'x');
        QTest::newRow("longer: cut, collapsed and marked")
            << "  first\t\tline  " + QString(60, 'z') << "first line " + QString(38, 'z') + "...";
    }

    void logExcerpt()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(DevicePeer::logExcerpt(text), logged);
    }

    // The core reaches the simulated scanner; whether a request goes out is
    // what the scanner receives.
    void deviceRequests()
    {
        SimProcess sim({});
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        QSettings settings;
        settings.setValue("Device/Transport", 3);
        settings.setValue("Device/HostName", "127.0.0.1");
        settings.setValue("Device/TcpPort", port);
        settings.setValue("Debug/UseTls", false);
        settings.setValue("Debug/SuppressFindWifi", true);
        settings.setValue("Application/Language", 0);
        settings.sync();

        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        QSignalSpy connection(&core, &AppCore::sigConnStatChanged);
        QVERIFY(connection.wait(kConnectTimeoutMs));
        QVERIFY(sim.waitForLine("^RX 0x1402 ", kReplyTimeoutMs) >= 0);
        WebChannelClient page;
        QVERIFY(page.open(host.serverPort()));
        page.connectSignal("device", "wifiNetworksChanged");
        page.connectSignal("device", "otherChanges");

        // Suppressed, then allowed: the scanner sees one search only.
        page.invoke("device", "findWifiNetworks");
        QVERIFY(s_log.contains("UI findWifiNetworks call suppressed"));
        QSettings().setValue("Debug/SuppressFindWifi", false);
        page.invoke("device", "findWifiNetworks");
        QVERIFY(s_log.contains("UI findWifiNetworks called"));
        const int search = sim.waitForLine("^RX 0x1403 ", kReplyTimeoutMs);
        QVERIFY(search >= 0);
        QVERIFY(page.waitForSignal("device", "wifiNetworksChanged") >= 0);
        QCOMPARE(page.property("device", "wifiNetworks").toString(), QString("Office\nGuest\nLab"));
        QCOMPARE(sim.lines.filter(QRegularExpression("^RX 0x1403 ")).size(), 1);

        page.invoke("device", "selectWifiNetwork", {"Guest", "s3cr3t!x", "anna"});
        QVERIFY2(s_log.contains("UI selectWifiNetwork called \"Guest\" \"********\" \"anna\""),
                 qPrintable(s_log.filter("selectWifi").join('\n')));
        QVERIFY(s_log.filter("s3cr3t!x").isEmpty());

        // Kept for the page alone: nothing to the scanner, no change signal.
        const int before = page.frames.size();
        page.invoke("device", "setIp4AddrMask", {"192.168.1.20", "255.255.255.0"});
        QCOMPARE(page.property("device", "ip4Addr").toString(), QString("192.168.1.20"));
        QCOMPARE(page.property("device", "ip4Mask").toString(), QString("255.255.255.0"));
        // Updates go out together: once a later change has arrived, an earlier
        // one would have too.
        page.setProperty("application", "appLang", 1);
        const int fence = page.waitForSignal("application", "appLangChanged", before);
        QVERIFY(fence >= 0);
        for (int i = before; i <= fence; ++i)
            QVERIFY(!page.isSignal(page.frames.at(i), "device", "otherChanges"));
    }

    void malformedFramesDropped_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("warning");
        QTest::newRow("array") << "[1,2,3]"
                               << "Received JSON message that is not an object:  \"[1,2,3]\"";
        QTest::newRow("not JSON") << "{\"type\":"
                                  << "Failed to parse text message as JSON object: \"{\\\"type\\\":\"";
        QTest::newRow("number") << "42"
                                << "Failed to parse text message as JSON object: \"42\"";
    }

    void malformedFramesDropped()
    {
        QFETCH(QString, frame);
        QFETCH(QString, warning);
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(page.open(host.serverPort()));
        page.sendRaw(frame);
        QTRY_VERIFY2_WITH_TIMEOUT(s_log.contains(warning), qPrintable(s_log.join('\n')), kReplyTimeoutMs);
        // The connection stays usable.
        QVERIFY(page.init().contains("application"));
    }

    // A page cannot make the application buffer without bound: an oversized
    // message ends that connection, and the others go on.
    void oversizedMessageCloses()
    {
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient other;
        QVERIFY(other.open(host.serverPort()));
        WebChannelClient page;
        QVERIFY(page.open(host.serverPort()));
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
        QCOMPARE(page.open(host.serverPort()), accepted);
        QCOMPARE(s_log.contains(QStringLiteral("UI connection refused from origin \"%1\"").arg(origin)), !accepted);
    }

    void webSourceAccepted_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("base");
        QTest::newRow("https") << "https://front.example.ch/zettik/"
                               << "https://front.example.ch/zettik";
        QTest::newRow("http on loopback") << "http://127.0.0.1:8080/front"
                                          << "http://127.0.0.1:8080/front";
        QTest::newRow("http on localhost") << "http://localhost/f"
                                           << "http://localhost/f";
        QTest::newRow("http elsewhere") << "http://front.example.ch/zettik"
                                        << "";
        QTest::newRow("http on a LAN address") << "http://192.168.1.5/zettik"
                                               << "";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/x"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void webSourceAccepted()
    {
        QFETCH(QString, url);
        QFETCH(QString, base);
        QCOMPARE(GuiManager::acceptedWebSource(url), base);
        QCOMPARE(s_log.filter("UI web source refused").isEmpty(), !base.isEmpty());
    }

    // As root the browser engine would end the application; the request is
    // logged and the application goes on.
    void noWindowAsRootWithSandbox()
    {
        if (geteuid() != 0)
            QSKIP("only the superuser is refused");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        QSignalSpy locked(&host, &PageHost::sigLocked);
        host.onWizzard();
        QVERIFY(!host.frontWindow());
        QCOMPARE(locked.count(), 0);
        QVERIFY(!s_log.filter("Cannot open the web front-end as root").isEmpty());
    }

    void pageUrls()
    {
        AppCore core(nullptr, m_install.path());
        {
            GuiManager host(core.configuration());
            const QUrl url = host.pageUrl("settings.html", "tab=lang&");
            QVERIFY(url.isLocalFile());
            QCOMPARE(url.toLocalFile(), core.configuration()->frontDir() + "/settings.html");
            QCOMPARE(url.query(), QStringLiteral("tab=lang&port=%1").arg(host.serverPort()));
            QCOMPARE(host.pageUrl("main.html", "").query(), QStringLiteral("port=%1").arg(host.serverPort()));
        }
        // A plain-http source elsewhere falls back to the local pages.
        QSettings().setValue("Debug/UseWebSource", true);
        QSettings().setValue("Debug/WebSource", "http://front.example.ch/zettik");
        {
            GuiManager host(core.configuration());
            QVERIFY(host.pageUrl("settings.html", "tab=test&").isLocalFile());
            QVERIFY(host.serverPort() != 12345);
        }
        QSettings().setValue("Debug/WebSource", "https://front.example.ch/zettik");
        QSettings().setValue("Debug/WebChannelPort", 12345);
        GuiManager host(core.configuration());
        if (host.serverPort() != 12345)
            QSKIP("port 12345 is in use on this machine");
        QCOMPARE(host.pageUrl("settings.html", "tab=test&").toString(),
                 QString("https://front.example.ch/zettik/settings.html?tab=test&"));
    }
};

QTEST_MAIN(TestWebBridge)
#include "tst_webbridge.moc"
