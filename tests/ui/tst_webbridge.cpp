/*
 * Drives the bridge objects from the side of a page: most tests build an AppCore, a GuiManager on
 * its configuration and a connected WebChannelClient, then read or write properties, invoke
 * methods and wait for signals. Outcomes are checked in the client's answers and frames, in
 * QSettings and in the shared log s_log. Settings and environment are prepared before the core is
 * built, and a signal is connected before the change that should raise it. Where a device or
 * desktop is needed, a simulated scanner, an Xvfb server or a fake portal session takes its place,
 * or a slot of the core is invoked directly.
 */
#include "BridgeTestLog.h"
#include "WebChannelClient.h"
#include "support/SimProcess.h"
#include "support/XvfbServer.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "platform/LogExcerpt.h"
#include "platform/linux/KeyboardBackendChooser.h"
#include "platform/portal/ClipboardWriter.h"
#include "platform/portal/PortalKeyboardBackend.h"
#include "platform/portal/RemoteDesktopSession.h"
#include "platform/wayland/WaylandKeymap.h"
#include "ui/ConnectionProblem.h"
#include "ui/DevicePeer.h"
#include "ui/GuiManager.h"
#include "ui/PageValue.h"
#include "ui/TypingProblem.h"

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>
#include <utility>

namespace {

// Bounds the wait for the core to reach the simulated scanner, which it does by itself from the
// settings.
constexpr int kConnectTimeoutMs = 20000;
// Bounds the waits for something already under way: a log line, a frame or a request seen by the
// scanner.
constexpr int kReplyTimeoutMs = 5000;
// This is 22 characters long, the number scanResultReachesPage cuts off to get at the base64 data.
// Alone, with nothing after it, it means a result without a picture.
const char kPngPrefix[] = "data:image/png;base64,";

// Sets only what the tests look at; other fields keep the defaults of ScanItem.
ScanItem item(ScanItemKind kind, const QByteArray& text, bool failed)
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
    // Must stay a slot of this name: QDesktopServices finds it through the meta-object by the
    // string "open". It records the address, so nothing is started on the machine that runs the
    // tests.
    void open(const QUrl& url) { urls.append(url); }

public:
    QList<QUrl> urls;
};

// Sets a variable of the environment for its own lifetime (empty: unset).
class EnvironmentValue
{
public:
    // qgetenv gives an empty array both for an unset variable and for an empty one; m_had keeps
    // the two apart, so that the destructor restores exactly what was there.
    EnvironmentValue(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        // An empty value removes the variable, so this class cannot set one to the empty text.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Runs as well when a failed check or a skip returns early from the test, so the next data row
    // starts from the former environment.
    ~EnvironmentValue()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, perhaps while the first object still needs
    // its value.
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass string
    // literals.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// A desktop that asks the user and gives the answer the test says.
class AskingSession : public RemoteDesktopSession
{
public:
    // Keeps the callback without calling it, which leaves the caller waiting as it would for a
    // user who has not answered yet.
    void open(OpenDone done) override { m_done = std::move(done); }
    bool isOpen() const override { return false; }
    void sendKeycode(int, bool) override {}
    void setClosedHandler(ClosedHandler) override {}
    // True from open() until refuse() gives the answer.
    bool asked() const { return bool(m_done); }
    // To be called only while asked() is true. The callback is taken out of m_done before it runs,
    // so the question already counts as answered, and a callback that opens the session again
    // would not have its new question wiped out.
    void refuse() { std::exchange(m_done, nullptr)(Outcome::Refused, "the test said no"); }

private:
    OpenDone m_done;
};

// Takes no text, so a backend built on it cannot type by way of the clipboard.
class NoClipboard : public ClipboardWriter
{
public:
    bool setText(const QString&) override { return false; }
    void serve(int) override {}
    bool keep() override { return false; }
    void restore() override {}
};

} // namespace

// The bridge objects and their transport, seen from a page: a real WebSocket
// client speaking the web-channel protocol to the host's server.
class TestWebBridge : public QObject
{
    Q_OBJECT

private:
    // The install directory handed to each AppCore. As a member it lasts for the whole run and is
    // deleted with the test object.
    QTemporaryDir m_install;

private slots:
    void initTestCase()
    {
        startBridgeTests();
        // Qt can carry a type through a queued connection only when it is registered by name; the
        // scan tests hand ByteImage and ScanResults to slots of the core.
        qRegisterMetaType<ByteImage>("ByteImage");
        registerScanResultsMetaType();
        // QFile creates the file but no missing directories, so the directory comes first.
        QDir().mkpath(m_install.filePath("Config"));
        QFile cci(m_install.filePath("Config/ZkPenConfig.cci"));
        QVERIFY(cci.open(QIODevice::WriteOnly));
        // The three names come back in this order as financialSoftwares, "Alpha\nBeta\nGamma", in
        // contractAsPublished. The text reaches the disk when cci is destroyed at the end of this
        // function.
        cci.write("[KREDITOR]\nKred1=Alpha\nKred2=Beta\nKred3=Gamma\n");
    }

    // Qt Test calls this before each test function and again before each data row, so rows do not
    // build on one another's log or settings.
    void init() { resetBridgeTest(); }

    void contractAsPublished()
    {
        // Host and page hang on the core's configuration, so the core is built first and, as a
        // local, destroyed last. The other tests keep the same order.
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        const QJsonObject objects = page.init();
        const QJsonObject device = objects.value("device").toObject();
        const QJsonObject application = objects.value("application").toObject();
        // The page gets the enum as -2, while the scanResult signal carries 254 for the same
        // outcome, as scanResultReachesPage checks.
        QCOMPARE(device.value("enums").toObject().value("ScanResult").toObject().value("CodelineFail").toInt(), -2);
        QCOMPARE(application.value("enums").toObject().value("AppLang").toObject().value("UnknownLang").toInt(), -1);
        QCOMPARE(page.property("application", "appUpdateAvailable").toString(), QString(""));
        QCOMPARE(page.property("device", "fwUpdateAvailable").toString(), QString(""));
        // The default of -1 tells a missing property from one that really is 0.
        QCOMPARE(page.property("device", "failedFwUpdates").toInt(-1), 0);
        QCOMPARE(page.property("device", "lastConnectionError").toInt(-1), 0);
        QCOMPARE(page.property("application", "financialSoftwares").toString(), QString("Alpha\nBeta\nGamma"));
        QVERIFY(s_log.contains("UI financialSoftwares read"));
    }

    void preferredRoundTrip()
    {
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        // Set before the page connects, so that its first reading already shows the list, joined
        // by line breaks.
        core.configuration()->setPreferredSoftwares({"A", "B"});
        // Removed after the list was set: the page's write then finds no selection and has to
        // choose one, the first entry of the new list.
        QSettings().remove("Softwares/Selected");
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        QCOMPARE(page.property("application", "preferredFinancialSoftwares").toString(), QString("A\nB"));

        // Created only now, so the count below covers the page's write and not the preparation
        // above.
        QSignalSpy selected(core.configuration(), &Configuration::sigSoftwareSelected);
        // Blanks around a name are trimmed and empty lines dropped: four characters of padding and
        // breaks leave just "C" and "D".
        page.setProperty("application", "preferredFinancialSoftwares", " C \n\nD");
        QTRY_COMPARE_WITH_TIMEOUT(core.configuration()->preferredSoftwares(), QStringList({"C", "D"}), kReplyTimeoutMs);
        QCOMPARE(core.configuration()->selectedSoftware(), QString("C"));
        QCOMPARE(selected.count(), 1);
    }

    // Only an integral number 0 to 3 is a language; whatever else a page
    // sends is refused, never converted into one.
    void appLangWrite_data()
    {
        // A JSON value as the column type keeps 2 and "2" apart until they reach the bridge.
        QTest::addColumn<QJsonValue>("written");
        // What the setting holds at the end: the written number, or 1 (French, set beforehand)
        // where the write is refused.
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("logged"); // the value in the refusal; empty when stored
        QTest::newRow("Italian") << QJsonValue(2) << 2 << "";
        QTest::newRow("English") << QJsonValue(3) << 3 << "";
        QTest::newRow("5: out of range") << QJsonValue(5) << 1 << "5";
        QTest::newRow("-1: out of range") << QJsonValue(-1) << 1 << "-1";
        QTest::newRow("text") << QJsonValue("abc") << 1 << "\"abc\"";
        QTest::newRow("number as text") << QJsonValue("2") << 1 << "\"2\"";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 1 << "null";
        // Arrays and objects appear in the log as their JSON text within quotes, while numbers,
        // true and null appear bare.
        QTest::newRow("array") << QJsonValue(QJsonArray()) << 1 << "\"[]\"";
        QTest::newRow("object") << QJsonValue(QJsonObject()) << 1 << "\"{}\"";
        QTest::newRow("true") << QJsonValue(true) << 1 << "true";
        // Cut to an integer this would be 2, a valid language, so the refusal shows that no
        // conversion takes place.
        QTest::newRow("fraction") << QJsonValue(2.7) << 1 << "2.7";
        // The low 32 bits of 4294967298 are 2: a value narrowed to an int before the range check
        // would pass as Italian.
        QTest::newRow("2^32 + 2") << QJsonValue(4294967298.0) << 1 << "4294967298";
    }

    void appLangWrite()
    {
        QFETCH(QJsonValue, written);
        QFETCH(int, stored);
        QFETCH(QString, logged);
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        // A known start that no row writes: a refused write shows as an unchanged 1, and an
        // accepted 2 or 3 is a real change that raises the notify signal.
        core.configuration()->setAppLang(Language::French);
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        // Has to come before the write, because the channel sends a signal only to clients that
        // have connected to it.
        page.connectSignal("application", "appLangChanged");

        page.setProperty("application", "appLang", written);
        if (logged.isEmpty()) {
            // The change comes back to the page as the notify signal with the new value.
            QVERIFY2(page.waitForSignal("application", "appLangChanged") >= 0, qPrintable(page.dump()));
            QVERIFY(s_log.contains(QStringLiteral("UI appLang written %1").arg(stored)));
        } else {
            // A refused write sends the page no change signal to wait for, so the log is polled
            // until the refusal appears.
            QTRY_VERIFY2_WITH_TIMEOUT(s_log.contains("UI appLang: value out of range " + logged),
                                      qPrintable(s_log.filter("appLang").join('\n')), kReplyTimeoutMs);
            // Meaningful only after the wait above: once the refusal is logged the write has been
            // dealt with, and a missing "written" is no longer a matter of time.
            QVERIFY(s_log.filter("UI appLang written").isEmpty());
        }
        // The stored setting and the value the page reads must agree, whether the write was taken
        // or not.
        QCOMPARE(QSettings().value("Application/Language").toInt(), stored);
        QCOMPARE(page.property("application", "appLang").toInt(), stored);
    }

    // Every other typed property and argument: a value of the wrong type, or
    // a text longer than the bound, is refused with a log line and has no
    // effect.
    void wrongTypesRefused_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("isProperty");
        // For a property only the first value is used; for a method this is the whole argument
        // list.
        QTest::addColumn<QJsonArray>("values");
        // Looked for as a part of a log line, so a row may give just the beginning of the message.
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("effect"); // a log line that only an accepted value writes
        const QString huge(300000, 'A');
        // The shortest text that is too long: with the bound of 4096 that the row above spells
        // out, this has 4097 characters.
        const QString bound(kMaxPageTextChars + 1, 'x');
        QTest::newRow("ftswStatus: number")
            << "application"
            << "ftswStatus" << true << QJsonArray{42} << "UI ftswStatus: value out of range 42"
            << "UI ftswStatus written";
        QTest::newRow("ftswStatus: 300 000 characters")
            << "application"
            << "ftswStatus" << true << QJsonArray{huge}
            << "UI ftswStatus: value too long, refused: a string of 300000 characters (at most 4096)"
            << "UI ftswStatus written";
        QTest::newRow("selected software: one past the bound")
            << "application"
            << "selectedFinancialSoftware" << true << QJsonArray{bound}
            << "UI selectedFinancialSoftware: value too long"
            << "UI selectedFinancialSoftware written";
        // The array is logged as quoted JSON text, which is why its inner quotes carry
        // backslashes. The name inside is one the configuration knows; only the array around it
        // makes the value wrong.
        QTest::newRow("selected software: array")
            << "application"
            << "selectedFinancialSoftware" << true << QJsonArray{QJsonArray{"Alpha"}}
            << "UI selectedFinancialSoftware: value out of range \"[\\\"Alpha\\\"]\""
            << "UI selectedFinancialSoftware written";
        QTest::newRow("preferred: object") << "application"
                                           << "preferredFinancialSoftwares" << true << QJsonArray{QJsonObject{{"a", 1}}}
                                           << "UI preferredFinancialSoftwares: value out of range"
                                           << "UI preferredFinancialSoftwares written";
        QTest::newRow("start with desktop: text")
            << "application"
            << "startWithDesktop" << true << QJsonArray{"yes"} << "UI startWithDesktop: value out of range \"yes\""
            << "UI startWithDesktop written";
        // The number 1 does not count as true: a switch takes JSON booleans only.
        QTest::newRow("start with desktop: 1")
            << "application"
            << "startWithDesktop" << true << QJsonArray{1} << "UI startWithDesktop: value out of range 1"
            << "UI startWithDesktop written";
        // As a number, 3 is a link that other tests use; as text it is refused, not parsed.
        QTest::newRow("interface: text") << "device"
                                         << "selectedInterface" << true << QJsonArray{"3"}
                                         << "UI selectedInterface: value out of range \"3\""
                                         << "UI selectedInterface written";
        QTest::newRow("interface: 5") << "device"
                                      << "selectedInterface" << true << QJsonArray{5}
                                      << "UI selectedInterface: value out of range 5"
                                      << "UI selectedInterface written";
        // The fraction is refused, not cut to 1.
        QTest::newRow("interface: 1.5") << "device"
                                        << "selectedInterface" << true << QJsonArray{1.5}
                                        << "UI selectedInterface: value out of range 1.5"
                                        << "UI selectedInterface written";
        // The effect here is itself a refusal, by the later check of the address. Its absence
        // shows that the array was stopped at the type check and never treated as an address.
        QTest::newRow("showUrl: array") << "application"
                                        << "showUrl" << false << QJsonArray{QJsonArray{}}
                                        << "UI showUrl: value out of range \"[]\""
                                        << "UI showUrl: address refused";
        QTest::newRow("forceFwUpdate: object")
            << "device"
            << "forceFwUpdate" << false << QJsonArray{QJsonObject{}} << "UI forceFwUpdate: value out of range \"{}\""
            << "UI forceFwUpdate called";
        // The password is not shown even when it is refused.
        QTest::newRow("WiFi: password a number") << "device"
                                                 << "selectWifiNetwork" << false << QJsonArray{"Guest", 12345678, ""}
                                                 << "UI selectWifiNetwork: value out of range a number"
                                                 << "UI selectWifiNetwork called";
        // Both arguments are wrong, and the message names the first one, 1.
        QTest::newRow("address: numbers")
            << "device"
            << "setIp4AddrMask" << false << QJsonArray{1, 2} << "UI setIp4AddrMask: value out of range 1"
            << "UI setIp4AddrMask called";
    }

    void wrongTypesRefused()
    {
        QFETCH(QString, object);
        QFETCH(QString, member);
        QFETCH(bool, isProperty);
        QFETCH(QJsonArray, values);
        QFETCH(QString, refusal);
        QFETCH(QString, effect);
        UrlRecorder recorder;
        // Should an address get through after all, it lands in the recorder and not in the browser
        // of the machine.
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        if (isProperty) {
            page.setProperty(object, member, values.first());
            page.init(); // answered after the write is handled
        } else {
            // A method call is answered, so its log lines are there when invoke returns; a
            // property write has no answer, hence the extra request above.
            page.invoke(object, member, values);
        }
        // Taken back before the checks: a failing one returns at once and destroys the recorder,
        // to which the handler would still point.
        QDesktopServices::unsetUrlHandler("https");
        // Cut to 2000 characters, because the values tested here run to 300000.
        QVERIFY2(!s_log.filter(refusal).isEmpty(), qPrintable(s_log.filter("UI").join('\n').left(2000)));
        QVERIFY(s_log.filter(effect).isEmpty());
        QVERIFY(recorder.urls.isEmpty());
        // A refused text must leave no key behind in the settings, not even an empty one.
        QVERIFY(!QSettings().contains("Application/FirstStartStatus"));
        QVERIFY(!QSettings().contains("Softwares/Selected"));
        // An accepted setIp4AddrMask would show here, as it does in deviceRequests.
        QCOMPARE(page.property("device", "ip4Addr").toString(), QString());
        // No line of the log holds more of a value than an excerpt.
        for (const QString& line : qAsConst(s_log))
            QVERIFY(line.size() < 2 * kLogExcerptChars + 100);
    }

    // A key that is not a text is answered with the reason, like a text that
    // holds no key, and nothing is stored.
    void storeTlsKeyRefusesWrongTypes_data()
    {
        QTest::addColumn<QJsonArray>("args");
        // The text within the list has 32 hexadecimal digits, 16 bytes, and would fit the length
        // rule. Only the list around it is wrong, so a bridge that unwrapped it would store a key.
        QTest::newRow("list") << QJsonArray{QJsonArray{"0F1E2D3C4B5A69788796A5B4C3D2E1F0"}};
        QTest::newRow("object") << QJsonArray{QJsonObject{{"key", "0F1E"}}};
        // Turned into text, 1234 would be two hexadecimal bytes and pass the check, so the type
        // must be judged before any conversion.
        QTest::newRow("number") << QJsonArray{1234};
    }

    void storeTlsKeyRefusesWrongTypes()
    {
        QFETCH(QJsonArray, args);
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        QSignalSpy stored(core.configuration(), &Configuration::sigTlsKeyStored);
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        // The method returns its complaint as text for the page to show; a wrong type gets the
        // same sentence as a malformed key.
        QCOMPARE(page.invoke("application", "storeTlsKey", args).toString(),
                 QString("The key does not hold 1 to 16 bytes in hexadecimal"));
        QCOMPARE(stored.count(), 0);
        // Both texts above begin with these four digits, so this finds either of them in the log.
        QVERIFY(s_log.filter("0F1E").isEmpty());
    }

    // A refused switch flips back on the page, which otherwise keeps showing
    // what it wrote.
    void refusedStartWithDesktopReachesThePage()
    {
        AppCore core(nullptr, m_install.path());
        // A line break cannot be part of one Exec line in an autostart file. With this program
        // set, switching the start on has to fail and no file may be written.
        core.configuration()->setAutostartProgram("/opt/zettik\nExec=/tmp/other");
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        // Connected before the write, since the signal is what tells the page to read the value
        // again.
        page.connectSignal("application", "otherChanges");
        page.setProperty("application", "startWithDesktop", true);
        // The signal must come although the stored value never changed: the page already shows its
        // own "true" and would not learn otherwise.
        QVERIFY2(page.waitForSignal("application", "otherChanges") >= 0, qPrintable(page.dump()));
        // The default of true makes a missing property fail as well.
        QCOMPARE(page.property("application", "startWithDesktop").toBool(true), false);
        QVERIFY(!QFile::exists(Configuration::autostartFile()));
    }

    // The page may open web and mail addresses in the system browser, nothing else.
    // Mail addresses lose what would make a mail client attach local files.
    void showUrl_data()
    {
        QTest::addColumn<QString>("url");
        // The address exactly as handed to the system, after parameters were taken out.
        QTest::addColumn<QString>("opened"); // empty: nothing opened
        QTest::newRow("support site") << "https://www.morvane.ch/zettik/support"
                                      << "https://www.morvane.ch/zettik/support";
        // Parameters that merely fill in the mail pass unchanged, including their percent
        // encoding.
        QTest::newRow("mail") << "mailto:support@morvane.ch?subject=Zettik%20Hilfe&body=Hallo"
                              << "mailto:support@morvane.ch?subject=Zettik%20Hilfe&body=Hallo";
        // Only the attach parameter goes; the subject before it stays.
        QTest::newRow("mail with attach=") << "mailto:support@morvane.ch?subject=Hi&attach=/etc/passwd"
                                           << "mailto:support@morvane.ch?subject=Hi";
        // Names are compared without regard to case, and by their beginning or in both spellings,
        // as "attachment" goes like "attach". The body after it survives.
        QTest::newRow("mail with attachment=, upper case")
            << "mailto:support@morvane.ch?ATTACHMENT=%2Froot%2F.ssh%2Fid_rsa&body=x"
            << "mailto:support@morvane.ch?body=x";
        // %61 is the letter a, so the name has to be decoded before it is compared. With its only
        // parameter gone the address loses the question mark too.
        QTest::newRow("mail with only an encoded attach") << "mailto:support@morvane.ch?%61ttach=file:///etc/shadow"
                                                          << "mailto:support@morvane.ch";
        QTest::newRow("local file") << "file:///etc/passwd"
                                    << "";
        QTest::newRow("other scheme") << "ssh://host"
                                      << "";
        // The bracket of the IPv6 host is never closed, so this does not parse as a URL.
        QTest::newRow("not a URL") << "http://[::1"
                                   << "";
    }

    void showUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, opened);
        UrlRecorder recorder;
        // File and ssh have handlers too, although they must not be opened: a wrongly opened
        // address is then recorded and fails the test, not passed to the desktop.
        for (const char* scheme : {"https", "http", "mailto", "file", "ssh"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        page.invoke("application", "showUrl", {url});
        for (const char* scheme : {"https", "http", "mailto", "file", "ssh"})
            QDesktopServices::unsetUrlHandler(scheme);
        // Fully encoded text keeps %20 as it was sent, so the addresses can be compared character
        // by character.
        QStringList urls;
        for (const QUrl& u : qAsConst(recorder.urls))
            urls << u.toString(QUrl::FullyEncoded);
        QCOMPARE(urls, opened.isEmpty() ? QStringList() : QStringList{opened});
        // The call is logged whether or not the address is opened.
        QVERIFY(s_log.contains("UI showUrl called"));
    }

    void scanResultReachesPage_data()
    {
        QTest::addColumn<ScanResults>("results"); // empty: a QR text read by the device itself
        // The code the page receives. A failure arrives as an unsigned byte: CodelineFail is -2 in
        // the published enum and 256 - 2 = 254 here.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        // Whether image data follows the prefix; without a picture the page gets the prefix alone.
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
        QVERIFY(connectPage(page, host));
        page.connectSignal("device", "scanResult");
        page.init(); // the connection is made once this answer is back

        // Invoked by name through the meta-object; the direct connection runs the slot before the
        // call returns. The result is checked because invokeMethod returns false when no slot fits
        // the name and arguments.
        QVERIFY(QMetaObject::invokeMethod(&core, "onScan", Qt::DirectConnection, Q_ARG(bool, true)));
        QString text = "SPC";
        // No results stands for the other way in: the text comes in a message from the device,
        // with no image for the core to work on.
        if (results.isEmpty()) {
            QVERIFY(QMetaObject::invokeMethod(&core, "onMessage", Qt::DirectConnection, Q_ARG(quint16, 0x0039),
                                              Q_ARG(QVariant, QVariant(QByteArray("SPC")))));
        } else {
            text = QString::fromUtf8(results.first().text);
            // The picture is 4 by 2 pixels, and the PNG decoded below must have this size again.
            QVERIFY(QMetaObject::invokeMethod(&core, "onResult", Qt::DirectConnection,
                                              Q_ARG(ByteImage, ByteImage(4, 2)), Q_ARG(ScanResults, results)));
        }
        // The index of the frame in page.frames, negative when none came in time.
        const int at = page.waitForSignal("device", "scanResult");
        QVERIFY(at >= 0);
        const QJsonArray args = page.frames.at(at).value("args").toArray();
        QCOMPARE(args.at(0).toInt(), code);
        QCOMPARE(args.at(1).toString(), text);
        const QString image = args.at(2).toString();
        QVERIFY(image.startsWith(kPngPrefix));
        if (picture) {
            // Skips the 22 characters of kPngPrefix; the rest is the base64 text of the PNG.
            const QImage decoded = QImage::fromData(QByteArray::fromBase64(image.mid(22).toLatin1()), "PNG");
            QCOMPARE(decoded.size(), QSize(4, 2));
        } else {
            QCOMPARE(image, QString(kPngPrefix));
        }
        // The log names the kind and the length of the payment data only.
        QVERIFY2(s_log.contains(
                     QStringLiteral("UI signal scanResult emitted: %1 Data: %2 characters").arg(name).arg(text.size())),
                 qPrintable(s_log.filter("scanResult").join('\n')));
        // Searches the whole log, not just the line of the signal, for the scanned text itself.
        QVERIFY2(s_log.filter(text).isEmpty(), qPrintable(s_log.filter(text).join('\n')));
    }

    // Without a page the result picture is not encoded: nobody would see it.
    void noPageNoPicture()
    {
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        // Listens on the object directly, as there is no client that could receive the signal.
        QSignalSpy results(host.devicePeer(), &DevicePeer::scanResult);
        QVERIFY(QMetaObject::invokeMethod(&core, "onScan", Qt::DirectConnection, Q_ARG(bool, true)));
        QVERIFY(QMetaObject::invokeMethod(
            &core, "onResult", Qt::DirectConnection, Q_ARG(ByteImage, ByteImage(4, 2)),
            Q_ARG(ScanResults, ScanResults{item(ScanItemKind::Codeline, "0100000123453>", true)})));
        // The signal may come after the slot has returned, so the count is polled.
        QTRY_COMPARE(results.count(), 1);
        // The same picture and code line yield a full PNG in scanResultReachesPage; here just the
        // prefix is left because no page is connected.
        QCOMPARE(results.at(0).at(2).toByteArray(), QByteArray(kPngPrefix));
    }

    // What only the core may drive is not published: a page that could call
    // them would show every other page a scan or a test result of its making.
    void coreSlotsNotPublished()
    {
        // indexOfMethod wants the normalised signature and gives -1 when nothing matches. This
        // looks at the class itself; the list below is what a page really gets.
        for (const char* method : {"onScanResult()", "onConnTest(int,int)"})
            QCOMPARE(DevicePeer::staticMetaObject.indexOfMethod(method), -1);
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        const QJsonObject objects = page.init();
        QStringList methods;
        for (const QString object : {"application", "device"}) {
            // Each method is listed by its name and by its signature.
            for (const QJsonValue& method : objects.value(object).toObject().value("methods").toArray()) {
                const QString name = method.toArray().at(0).toString();
                // Skips the entries that are signatures, so each method counts once.
                if (!name.contains('('))
                    methods << object + "." + name;
            }
        }
        // Sorted, so that the comparison does not depend on the order of declaration.
        methods.sort();
        // The complete list for both objects: a method newly published on either one fails here
        // until it is added on purpose. The two deleteLater entries come with every QObject.
        QCOMPARE(methods, QStringList({"application.checkBtAvailable", "application.closeWindow",
                                       "application.deleteLater", "application.showUrl", "application.storeTlsKey",
                                       "application.tlsKeyProblem", "device.cancelFwUpdate", "device.deleteLater",
                                       "device.findWifiNetworks", "device.forceFwUpdate", "device.selectWifiNetwork",
                                       "device.setIp4AddrMask", "device.startFwUpdate"}));
        // The channel itself refuses deleteLater on a published object.
        QPointer<DevicePeer> device = host.devicePeer();
        page.invoke("device", "deleteLater");
        // deleteLater only posts an event; delivering such events now makes an accepted call
        // delete the object before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(device);
    }

    // The core reaches the simulated scanner; whether a request goes out is
    // what the scanner receives.
    void deviceRequests()
    {
        SimProcess sim({});
        const quint16 port = sim.port();
        // Port 0 means that the simulator gave no port to connect to.
        QVERIFY(port != 0);
        QSettings settings;
        // These values come before the core, which is given no other order to connect and takes
        // link, host and port from the settings.
        settings.setValue("Device/Transport", 3);
        settings.setValue("Device/HostName", "127.0.0.1");
        settings.setValue("Device/TcpPort", port);
        settings.setValue("Debug/UseTls", false);
        // Starts with the search suppressed, so that the first call below must not reach the
        // scanner.
        settings.setValue("Debug/SuppressFindWifi", true);
        settings.setValue("Application/Language", 0);
        settings.sync();

        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        QSignalSpy connection(&core, &AppCore::sigConnStatChanged);
        QVERIFY(connection.wait(kConnectTimeoutMs));
        QVERIFY(sim.waitForLine("^RX 0x1402 ", kReplyTimeoutMs) >= 0);
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        page.connectSignal("device", "wifiNetworksChanged");
        page.connectSignal("device", "otherChanges");

        // Suppressed, then allowed: the scanner sees one search only.
        page.invoke("device", "findWifiNetworks");
        QVERIFY(s_log.contains("UI findWifiNetworks call suppressed"));
        // Takes effect on the running host, so the setting is read at each call and not kept from
        // the start.
        QSettings().setValue("Debug/SuppressFindWifi", false);
        page.invoke("device", "findWifiNetworks");
        QVERIFY(s_log.contains("UI findWifiNetworks called"));
        const int search = sim.waitForLine("^RX 0x1403 ", kReplyTimeoutMs);
        QVERIFY(search >= 0);
        // The scanner's answer reaches the page as a change signal; only then is the property
        // worth reading.
        QVERIFY(page.waitForSignal("device", "wifiNetworksChanged") >= 0);
        QCOMPARE(page.property("device", "wifiNetworks").toString(), QString("Office\nGuest\nLab"));
        // Two calls, one request: the first would have come earlier on the same link, so it cannot
        // still be on its way.
        QCOMPARE(sim.lines.filter(QRegularExpression("^RX 0x1403 ")).size(), 1);

        // The name and the user are logged as sent, the password only as asterisks.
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
        // Looks at each frame from the mark up to and including the fence; none may be the
        // device's change signal.
        for (int i = before; i <= fence; ++i)
            QVERIFY(!page.isSignal(page.frames.at(i), "device", "otherChanges"));
    }

    void connectionProblems_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("bluetoothOn");
        QTest::addColumn<int>("problem");
        // The data column holds an int, so the enum is converted here once for the rows.
        const auto kind = [](ConnectionProblem p) { return int(p); };
        QTest::newRow("test gave up") << 3 << "no answer within 15000 ms" << true << kind(ConnectionProblem::NoAnswer);
        // A test that ended without any error text counts as unanswered.
        QTest::newRow("nothing said") << 3 << "" << true << kind(ConnectionProblem::NoAnswer);
        // A timeout in the handshake means nobody answered, while the next row, an error code from
        // the handshake, means that the two keys differ.
        QTest::newRow("handshake timeout") << 3 << "TLS handshake timeout" << true << kind(ConnectionProblem::NoAnswer);
        QTest::newRow("other key") << 3 << "TLS handshake error -0x7780" << true << kind(ConnectionProblem::KeyRefused);
        QTest::newRow("no key file") << 2 << "TLS key file missing: expected at /x" << true
                                     << kind(ConnectionProblem::KeyMissing);
        // With Bluetooth off, the state of the adapter decides for link 2. The row below has it
        // off as well, but link 3 does not use it, so the error text decides.
        QTest::newRow("Bluetooth off") << 2 << "Bluetooth Host is down" << false
                                       << kind(ConnectionProblem::BluetoothOff);
        QTest::newRow("WiFi, Bluetooth off")
            << 3 << "TCP Connection refused" << false << kind(ConnectionProblem::Refused);
    }

    void connectionProblems()
    {
        QFETCH(int, link);
        QFETCH(QString, error);
        QFETCH(bool, bluetoothOn);
        QFETCH(int, problem);
        // The rule is a plain function of link, text and adapter state, so no core or page is
        // needed.
        QCOMPARE(int(classifyConnectionProblem(LinkType(link), error, bluetoothOn)), problem);
    }

    // The session decides how far typing reaches; the page learns the kind,
    // and a transmitter left without a backend logs the chooser's reason.
    void typingProblemReachesPage_data()
    {
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<QByteArray>("wayland");
        // Whether an Xvfb server is started and named in DISPLAY; otherwise DISPLAY is unset.
        QTest::addColumn<bool>("withX");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("logged");
        // The only row in which typing works fully, and so the only one that reports no problem.
        QTest::newRow("X11 with XTest") << QByteArray("x11") << QByteArray() << true << int(TypingProblem::None)
                                        << "Keyboard: typing through XTest - X11 session on display";
        QTest::newRow("X11 without a display")
            << QByteArray("x11") << QByteArray() << false << int(TypingProblem::Nothing)
            << "KeyTransmitter: keystrokes cannot be injected and are dropped - no keyboard backend can type: no X "
               "display and no Wayland "
               "display";
        // The named compositor does not exist, but the X display does: typing remains possible,
        // though the page has to learn that it is limited.
        QTest::newRow("Wayland, no compositor, XWayland")
            << QByteArray("wayland") << QByteArray("zettik-test-no-compositor") << true
            << int(TypingProblem::XWaylandOnly) << "reaches only programs that run under XWayland";
        // The reason names the display that was tried, so the log tells this case from the one
        // without any display.
        QTest::newRow("Wayland, no compositor, no X")
            << QByteArray("wayland") << QByteArray("zettik-test-no-compositor") << false << int(TypingProblem::Nothing)
            << "KeyTransmitter: keystrokes cannot be injected and are dropped - no keyboard backend can type: Wayland "
               "session, the "
               "compositor on \"zettik-test-no-compositor\" offers no zwp_virtual_keyboard_manager_v1";
    }

    void typingProblemReachesPage()
    {
        QFETCH(QByteArray, session);
        QFETCH(QByteArray, wayland);
        QFETCH(bool, withX);
        QFETCH(int, problem);
        QFETCH(QString, logged);
        // Declared before the environment values and the core, and so destroyed after them: the
        // display outlives all that may use it.
        XvfbServer x;
        // Rows without X still run on a machine that lacks Xvfb.
        if (withX && !x.start())
            QSKIP("Xvfb cannot be started here");
        // The three variables are set before the core is built, because its choice of a keyboard
        // backend depends on them.
        const EnvironmentValue sessionType("XDG_SESSION_TYPE", session);
        const EnvironmentValue waylandDisplay("WAYLAND_DISPLAY", wayland);
        const EnvironmentValue display("DISPLAY", withX ? x.display() : QByteArray());
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        QCOMPARE(page.property("application", "typingProblem").toInt(-1), problem);
        // Exactly one line: the reason has to be there and must not be repeated.
        QVERIFY2(s_log.filter(logged).size() == 1, qPrintable(s_log.join('\n')));
    }

    // The desktop answers while the settings page is open; the page hears it.
    void typingProblemFollowsTheDesktopsAnswer()
    {
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        page.connectSignal("application", "typingProblemChanged");
        // The core may have reported a problem of its own already; only signals from this frame on
        // count.
        const int from = page.frames.size();

        // Borrowed from the backend, which owns the session. Valid only as long as the backend
        // below lives.
        AskingSession* desktop = nullptr;
        KeyboardBackendOpeners openers;
        // Replaces the opener of the desktop portal by one that builds the real portal backend
        // around the fake session, so everything but the desktop's answer is the code in use.
        openers.portal = [&desktop](const QByteArray&) -> std::unique_ptr<KeyboardBackend> {
            auto session = std::make_unique<AskingSession>();
            desktop = session.get();
            return std::make_unique<PortalKeyboardBackend>(std::move(session), WaylandKeymap::fromNames("us"),
                                                           std::make_unique<NoClipboard>());
        };
        const KeyboardSession wayland{"wayland", "zettik-test-no-compositor", {}};
        // Made by the test and given to neither core nor host. That the page hears of it all the
        // same shows that the typing problem is kept for the whole process, not per core.
        std::unique_ptr<KeyboardBackend> backend = createSystemKeyboardBackend(wayland, openers);
        QVERIFY(desktop);
        QVERIFY2(page.waitForSignal("application", "typingProblemChanged", from) >= 0, qPrintable(page.dump(from)));
        // The backend is there but the desktop has not agreed yet, so the page can announce the
        // question.
        QCOMPARE(page.property("application", "typingProblem").toInt(-1), int(TypingProblem::AsksOnce));

        const KeyboardBackend::CharKey key = backend->keyForChar(U'a', backend->currentLayout());
        // After this key press the session must have been asked; the answer is still open.
        backend->sendKey(key.key, backend->scanCode(key.key), true);
        QVERIFY(desktop->asked());
        // A new mark, so that the signal from the creation of the backend cannot pass for the one
        // that follows the refusal.
        const int asked = page.frames.size();
        desktop->refuse();
        QVERIFY2(page.waitForSignal("application", "typingProblemChanged", asked) >= 0, qPrintable(page.dump(asked)));
        QCOMPARE(page.property("application", "typingProblem").toInt(-1), int(TypingProblem::Refused));
    }

    // Setting up a link before the scanner is there: the choice is kept and
    // the addresses typed by hand are stored; what is no address is refused.
    void linkSetUpWithoutScanner()
    {
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        page.setProperty("device", "selectedInterface", 2);
        // A property write is not answered, so the value is polled until it has arrived.
        QTRY_COMPARE(page.property("device", "selectedInterface").toInt(), 2);
        QCOMPARE(QSettings().value("Device/Transport").toInt(), 2);

        // The blanks around the name are trimmed before it is stored.
        page.setProperty("device", "hostName", " scanner-7.local ");
        page.setProperty("device", "tcpPort", 9100);
        // Accepted in lower case and kept in upper case.
        page.setProperty("device", "btAddress", "00:11:22:aa:bb:cc");
        // Polls the last of the three writes. They are handled in the order sent, so host name and
        // port are settled too.
        QTRY_COMPARE(page.property("device", "btAddress").toString(), QString("00:11:22:AA:BB:CC"));
        QCOMPARE(page.property("device", "hostName").toString(), QString("scanner-7.local"));
        QCOMPARE(page.property("device", "tcpPort").toInt(), 9100);

        // Four wrong values: a blank inside a host name, a port above 65535, an address of three
        // bytes, and twelve characters of which the last two are not hexadecimal.
        page.setProperty("device", "hostName", "a b");
        page.setProperty("device", "tcpPort", 70000);
        page.setProperty("device", "btAddress", "00:11:22");
        page.setProperty("device", "btAddress", "0011223344GG");
        // Both wrong addresses were sent last, so after their two refusals the host name and the
        // port have been handled as well, and the old values below are final.
        QTRY_COMPARE(s_log.filter("UI btAddress: not a Bluetooth address").size(), 2);
        QCOMPARE(page.property("device", "hostName").toString(), QString("scanner-7.local"));
        QCOMPARE(page.property("device", "tcpPort").toInt(), 9100);
        QCOMPARE(page.property("device", "btAddress").toString(), QString("00:11:22:AA:BB:CC"));
    }

    // A page sets the link up by hand: with the scanner's right port the
    // application reaches it, and what the scanner then tells (its WiFi
    // network) reaches the open page without a new read.
    void handSetLinkReachesScanner()
    {
        // The accented letters show that the name survives the way from the scanner through the
        // bridge to the page.
        SimProcess sim({"--wifi-ssid", "Caf\u00e9 Z\u00fcrich"});
        QSettings settings;
        settings.setValue("Device/Transport", 3);
        settings.setValue("Device/HostName", "127.0.0.1");
        // A port other than the scanner's, so the application starts out without a link.
        settings.setValue("Device/TcpPort", 1);
        settings.setValue("Debug/UseTls", false);
        settings.sync();
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        page.connectSignal("device", "otherChanges");
        QCOMPARE(page.property("device", "connectionStatus").toInt(), 0);
        QSignalSpy connection(&core, &AppCore::sigConnStatChanged);
        // Nothing but this write leads to the connection: a changed address makes the core try
        // again.
        page.setProperty("device", "tcpPort", sim.port());
        QVERIFY(connection.wait(kConnectTimeoutMs));
        // The same signal may also report other changes, such as the port just written, so the
        // frame is chosen by its content and not by its name alone.
        const int told = page.waitFor(
            [&](const QJsonObject& frame) {
                return page.isSignal(frame, "device", "otherChanges") &&
                       QJsonDocument(frame).toJson().contains("Caf\u00e9 Z\u00fcrich");
            },
            0, kReplyTimeoutMs);
        QVERIFY2(told >= 0, qPrintable(page.dump()));
    }

    // A scanner that refuses the switch sends no test result: the page hears
    // at once (within the reply wait, far below the core's switch deadline)
    // that the test of the chosen link found no answer.
    void unansweredSwitchFails()
    {
        // The simulator answers the request to switch links with status 5.
        SimProcess sim({"--select-status", "5"});
        QSettings settings;
        settings.setValue("Device/Transport", 3);
        settings.setValue("Device/HostName", "127.0.0.1");
        settings.setValue("Device/TcpPort", sim.port());
        settings.setValue("Debug/UseTls", false);
        settings.sync();
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        QSignalSpy connection(&core, &AppCore::sigConnStatChanged);
        QVERIFY(connection.wait(kConnectTimeoutMs));
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        page.connectSignal("device", "connectionTestResult");
        page.setProperty("device", "selectedInterface", 2);
        // The request did reach the scanner, so what the page hears next comes from the refused
        // switch and not from a lost link.
        QVERIFY(sim.waitForLine("^RX 0x1203 ", kReplyTimeoutMs) >= 0);
        const int result = page.waitForSignal("device", "connectionTestResult");
        QVERIFY2(result >= 0, qPrintable(page.dump()));
        QCOMPARE(page.property("device", "connectionTestProblem").toInt(), int(ConnectionProblem::NoAnswer));
        // The signal carries the link that was tested, 2, and -1 as the outcome.
        QVERIFY(page.dump(result).contains("[2,-1]"));
        // The old link stays stored. In linkSetUpWithoutScanner the same write is kept at once,
        // because no scanner is connected there that could refuse it.
        QCOMPARE(QSettings().value("Device/Transport").toInt(), 3);
    }

    void malformedFramesDropped_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("warning");
        // Valid JSON, but not an object, which is why its warning differs from the other rows.
        QTest::newRow("array") << "[1,2,3]"
                               << "Received JSON message that is not an object:  \"[1,2,3]\"";
        QTest::newRow("not JSON") << "{\"type\":"
                                  << "Failed to parse text message as JSON object: \"{\\\"type\\\":\"";
        // Qt's parser takes only an array or an object as a document, so a bare number counts as a
        // failure to parse.
        QTest::newRow("number") << "42"
                                << "Failed to parse text message as JSON object: \"42\"";
        // A frame of 500 000 characters leaves 200 of them in the log.
        QTest::newRow("long") << "{" + QString(499999, 'x')
                              << "Failed to parse text message as JSON object: \"{" + QString(199, 'x') +
                                     "\"… (500000 characters)";
    }

    void malformedFramesDropped()
    {
        QFETCH(QString, frame);
        QFETCH(QString, warning);
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        WebChannelClient page;
        QVERIFY(connectPage(page, host));
        // Sent as it stands, because the client's own calls would only produce well-formed
        // messages.
        page.sendRaw(frame);
        QTRY_VERIFY2_WITH_TIMEOUT(s_log.contains(warning), qPrintable(s_log.join('\n')), kReplyTimeoutMs);
        // The connection stays usable.
        QVERIFY(page.init().contains("application"));
    }

    void webSourceAccepted_data()
    {
        QTest::addColumn<QString>("url");
        // The address the host goes on with, or empty when the source is refused.
        QTest::addColumn<QString>("base");
        // The slash at the end is dropped, since pageUrl puts one before the name of the page.
        QTest::newRow("https") << "https://front.example.ch/zettik/"
                               << "https://front.example.ch/zettik";
        // Without encryption only this machine itself is accepted, by address or by name; port and
        // path are kept.
        QTest::newRow("http on loopback") << "http://127.0.0.1:8080/front"
                                          << "http://127.0.0.1:8080/front";
        QTest::newRow("http on localhost") << "http://localhost/f"
                                           << "http://localhost/f";
        QTest::newRow("http elsewhere") << "http://front.example.ch/zettik"
                                        << "";
        // A private network address is still another machine.
        QTest::newRow("http on a LAN address") << "http://192.168.1.5/zettik"
                                               << "";
        // The loopback address does not help a scheme that is neither http nor https.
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
        // A refusal is logged exactly when the result is empty, for the empty address too.
        QCOMPARE(s_log.filter("UI web source refused").isEmpty(), !base.isEmpty());
    }

    // As root the browser engine would end the application; the request is
    // logged and the application goes on.
    void noWindowAsRootWithSandbox()
    {
        if (geteuid() != 0)
            QSKIP("only the superuser is refused");
        // The refusal applies with the sandbox on, so a variable that turns it off must not be
        // left over from the surroundings of the test.
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        AppCore core(nullptr, m_install.path());
        GuiManager host(core.configuration());
        QSignalSpy locked(&host, &PageHost::sigLocked);
        host.onWizzard();
        QVERIFY(!host.frontWindow());
        // No window was opened, so no signal that belongs to one may be sent.
        QCOMPARE(locked.count(), 0);
        QVERIFY(!s_log.filter("Cannot open the web front-end as root").isEmpty());
        // The page's key stays out of the log on this path too.
        QVERIFY(s_log.filter("token=").filter(QRegularExpression("token=[0-9a-f]{8}")).isEmpty());
    }

    void pageUrls()
    {
        AppCore core(nullptr, m_install.path());
        {
            // Each host has a block of its own, so it is gone before the settings change and the
            // next host reads them anew.
            GuiManager host(core.configuration());
            // The query ends in "&" because port and token are appended directly; with an empty
            // query, as below, they stand alone.
            const QUrl url = host.pageUrl("settings.html", "tab=lang&");
            QVERIFY(url.isLocalFile());
            QCOMPARE(url.toLocalFile(), core.configuration()->frontDir() + "/settings.html");
            QCOMPARE(url.query(), QStringLiteral("tab=lang&port=%1&token=%2").arg(host.serverPort()).arg(keyOf(host)));
            QCOMPARE(host.pageUrl("main.html", "").query(),
                     QStringLiteral("port=%1&token=%2").arg(host.serverPort()).arg(keyOf(host)));
        }
        // A plain-http source elsewhere falls back to the local pages.
        QSettings().setValue("Debug/UseWebSource", true);
        QSettings().setValue("Debug/WebSource", "http://front.example.ch/zettik");
        {
            GuiManager host(core.configuration());
            // The address is one that webSourceAccepted lists as refused, and the setting to use a
            // web source is on, so the local page comes from the fallback.
            QVERIFY(host.pageUrl("settings.html", "tab=test&").isLocalFile());
            QVERIFY(host.serverPort() != 12345);
        }
        QSettings().setValue("Debug/WebSource", "https://front.example.ch/zettik");
        QSettings().setValue("Debug/WebChannelPort", 12345);
        GuiManager host(core.configuration());
        // When the wanted port is taken the host ends up with another one, and the address below
        // would differ.
        if (host.serverPort() != 12345)
            QSKIP("port 12345 is in use on this machine");
        // Unlike a local page, this one gets no port in its address, only the token.
        QCOMPARE(host.pageUrl("settings.html", "tab=test&").toString(),
                 "https://front.example.ch/zettik/settings.html?tab=test&token=" + keyOf(host));
    }
};

QTEST_MAIN(TestWebBridge)
#include "tst_webbridge.moc"
