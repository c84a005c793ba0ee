/*
 * Drives an AppCore as a device connection would, by invoking its slots by name, and checks the
 * resulting state, settings, signals and log lines. Each test builds its own core after init() has
 * emptied the settings, and a setting the test depends on is written before that core is
 * constructed. Device messages go in through message() as a numeric type with a QVariant, link
 * changes through connected().
 */
#include "app/AppCore.h"
#include "app/Configuration.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

// The core's device state and link settings, driven through its slots as the
// device object would drive them.
class TestAppCore : public QObject
{
    Q_OBJECT

private:
    // The direct connection runs the slot before this returns, so callers can check its effects at
    // once. A failed QVERIFY leaves only this helper: the failure is recorded, but the calling
    // test runs on.
    static void message(AppCore& core, quint16 type, const QVariant& value)
    {
        QVERIFY(QMetaObject::invokeMethod(&core, "onMessage", Qt::DirectConnection, Q_ARG(quint16, type),
                                          Q_ARG(QVariant, value)));
    }

    static void connected(AppCore& core, int linkType)
    {
        QVERIFY(QMetaObject::invokeMethod(&core, "onConnected", Qt::DirectConnection, Q_ARG(int, linkType)));
    }

private slots:
    void initTestCase()
    {
        // A default-constructed QSettings finds its store by these two names, so they must be set
        // before init() first clears it.
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
    }

    // Runs before every data row too, so no row sees what an earlier one stored.
    void init() { QSettings().clear(); }

    void instanceAndThreadName()
    {
        QVERIFY(!AppCore::instance());
        {
            AppCore core;
            QCOMPARE(AppCore::instance(), &core);
            QCOMPARE(QThread::currentThread()->objectName(), QString("Main Thread"));
        }
        QVERIFY(!AppCore::instance());
    }

    void connectionMessages_data()
    {
        QTest::addColumn<int>("linkType");
        QTest::addColumn<QString>("text");
        QTest::newRow("usb") << 1 << "Connected by USB";
        QTest::newRow("bluetooth") << 2 << "Connected by Bluetooth";
        QTest::newRow("wifi") << 3 << "Connected by WiFi";
        QTest::newRow("disconnected") << 0 << "Disconnected";
        // An unknown link type gets the text of a disconnection, yet connectionStatus() is still
        // expected to return the raw 9.
        QTest::newRow("unknown") << 9 << "Disconnected";
    }

    void connectionMessages()
    {
        QFETCH(int, linkType);
        QFETCH(QString, text);
        AppCore core;
        // A level other than 0 is set first; otherwise the final check for 0 could not show that
        // the link change reset it.
        message(core, 0x1402, 55);
        QCOMPARE(int(core.batteryStatus()), 55);
        QSignalSpy shown(&core, &AppCore::sigShowMessage);
        QSignalSpy changed(&core, &AppCore::sigConnStatChanged);
        // Must come before the call that logs; the test fails if the message never appears.
        QTest::ignoreMessage(QtDebugMsg, "UI signal connectionStatusChanged emitted");
        connected(core, linkType);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toInt(), 0);
        QCOMPARE(shown.at(0).at(1).toString(), QString("Zettik Device"));
        QCOMPARE(shown.at(0).at(2).toString(), text);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(int(core.connectionStatus()), linkType);
        QCOMPARE(int(core.batteryStatus()), 0);
        QVERIFY(core.firmwareVersion().isEmpty());
        QVERIFY(core.selectedWifiNetwork().isEmpty());
    }

    void batteryChangeSignalsOnce()
    {
        AppCore core;
        int seen = -1;
        // Reads the getter while the signal is being delivered, so the new level must be stored
        // before the signal goes out.
        connect(&core, &AppCore::sigBatStatChanged, this, [&] { seen = core.batteryStatus(); });
        QSignalSpy spy(&core, &AppCore::sigBatStatChanged);
        // 0 is already the level of a new core, so nothing changes and no signal is due.
        message(core, 0x1402, 0);
        QCOMPARE(spy.count(), 0);
        QTest::ignoreMessage(QtDebugMsg, "UI signal batteryStatusChanged emitted");
        message(core, 0x1402, 80);
        message(core, 0x1402, 80);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(seen, 80);
    }

    void deviceReportsStoredValues()
    {
        QSettings().setValue("Device/Transport", 1);
        AppCore core;
        Configuration* configuration = core.configuration();
        // Here 1 means Bluetooth, while onConnected uses 2 for it. The unknown 7 below leaves the
        // last valid choice in place.
        message(core, 0x1303, 1);
        QCOMPARE(configuration->transport(), LinkType::Bluetooth);
        message(core, 0x1303, 7);
        QCOMPARE(configuration->transport(), LinkType::Bluetooth);
        // Nine characters and a terminating NUL make 10 bytes: the setting keeps all 10,
        // hostName() returns the 9 before the NUL.
        message(core, 0x1312, QByteArray("zettik-42\0", 10));
        QCOMPARE(QSettings().value("Device/HostName").toByteArray(), QByteArray("zettik-42\0", 10));
        QCOMPARE(configuration->hostName(), QByteArray("zettik-42"));
        message(core, 0x1315, quint64(0x00123456789A));
        QCOMPARE(configuration->btAddr(), quint64(0x00123456789A));
        message(core, 0x1316, quint8(5));
        QCOMPARE(int(configuration->btPort()), 5);
        message(core, 0x1317, quint16(4711));
        QCOMPARE(int(configuration->tcpPort()), 4711);
        // Unlike an unknown transport, a value that is no number replaces the stored port: 4711
        // becomes 0.
        message(core, 0x1317, QString("not a number"));
        QCOMPARE(int(configuration->tcpPort()), 0);
    }

    void accessPointList()
    {
        AppCore core;
        QSignalSpy spy(&core, &AppCore::sigAccessPointsChanged);
        QTest::ignoreMessage(QtDebugMsg, "UI signal wifiNetworksChanged emitted");
        // Order and duplicates are kept, and a name that is not readable text is shown as its
        // bytes in hex.
        message(core, 0x1403,
                QVariant::fromValue(QByteArrayList{QByteArray("Home"), QByteArray("\x01\xff", 2), QByteArray("Home")}));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(core.accessPoints(), (QStringList{"Home", "[0x01FF]", "Home"}));

        QTest::ignoreMessage(QtWarningMsg, "AppCore::connectToAp: access point not in list: \"Office\"");
        core.connectToAp("Office", "secret", QString());
    }

    void interfaceSelection()
    {
        QSettings().setValue("Device/Transport", 1);
        AppCore core;
        QSignalSpy tests(&core, qOverload<int, int>(&AppCore::sigConnTestResult));
        QSignalSpy shown(&core, &AppCore::sigShowMessage);

        // Without a connected device a non-persistent selection does nothing.
        core.selectLinkType(LinkType::Bluetooth, false);
        // Code 0 is reported through the test result signal, not as a message. The transport is
        // still Usb, so the selection above changed nothing.
        message(core, 0x1203, 0);
        QCOMPARE(tests.count(), 1);
        QCOMPARE(tests.at(0).at(0).toInt(), 1);
        QCOMPARE(tests.at(0).at(1).toInt(), 0);
        QCOMPARE(core.configuration()->transport(), LinkType::Usb);

        // Any other code here shows an error (message type 2) and also leaves the transport alone.
        message(core, 0x1203, 5);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toInt(), 2);
        QCOMPARE(shown.at(0).at(2).toString(), QString("Error selecting communication interface, code 5"));
        QCOMPARE(core.configuration()->transport(), LinkType::Usb);

        // A persistent selection is stored even with no device connected.
        core.selectLinkType(LinkType::Tcp, true);
        QCOMPARE(core.configuration()->transport(), LinkType::Tcp);
    }

    void deviceTextsReachTheLogOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("doLogging");
        QTest::addColumn<bool>("devComLog");
        QTest::addColumn<bool>("logged");
        QTest::newRow("both on") << true << true << true;
        QTest::newRow("com log off") << true << false << false;
        QTest::newRow("logging off") << false << true << false;
    }

    void deviceTextsReachTheLogOnlyWhenAsked()
    {
        QFETCH(bool, doLogging);
        QFETCH(bool, devComLog);
        QFETCH(bool, logged);
        QSettings().setValue("Debug/DoLogging", doLogging);
        QSettings().setValue("Debug/DevComLog", devComLog);
        // A log left by an earlier row could already hold the line looked for. This deletes the
        // file in the home directory of whoever runs the test.
        QFile::remove(QDir::home().absoluteFilePath("Zettik.log"));
        AppCore core;
        QVERIFY(QMetaObject::invokeMethod(&core, "onComLog", Qt::DirectConnection, Q_ARG(QString, "TX 0x1402")));
        QFile log(QDir::home().absoluteFilePath("Zettik.log"));
        // A missing file counts as empty, so the rows that expect no line pass whether or not a
        // log was created. The core is still alive here, so the line must have reached the file by
        // the time onComLog returns.
        const QByteArray content = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        QCOMPARE(content.contains("INF: DevCom \"TX 0x1402\"\n"), logged);
    }

    void deviceErrorBecomesErrorMessage()
    {
        AppCore core;
        QSignalSpy shown(&core, &AppCore::sigShowMessage);
        // The device's text is expected unchanged, under the same type 2 as a failed interface
        // selection.
        QVERIFY(QMetaObject::invokeMethod(&core, "onError", Qt::DirectConnection, Q_ARG(QString, "Bluetooth 10060")));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toInt(), 2);
        QCOMPARE(shown.at(0).at(2).toString(), QString("Bluetooth 10060"));
    }
};

// Supplies main() with the application object; the moc output is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestAppCore)
#include "tst_appcore.moc"
