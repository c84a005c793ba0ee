#include "app/AppCore.h"
#include "app/Configuration.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// The core's connection test: after the device has switched to WiFi, a short-lived
// link of the core's own tries the stored address and reports the outcome once.
class TestConnectionTestLink : public QObject
{
    Q_OBJECT

    // What the device thread would hand the core: a connection, a message.
    static bool connected(AppCore& core, int linkType)
    {
        return QMetaObject::invokeMethod(&core, "onConnected", Qt::DirectConnection, Q_ARG(int, linkType));
    }
    static bool message(AppCore& core, quint16 type, int value)
    {
        return QMetaObject::invokeMethod(&core, "onMessage", Qt::DirectConnection, Q_ARG(quint16, type),
                                         Q_ARG(QVariant, value));
    }

    // The first result of a test, and the only one.
    static void verifyOneResult(QSignalSpy& tests, int linkType, int result)
    {
        QVERIFY(tests.count() == 1 || tests.wait(5000));
        QCOMPARE(tests.count(), 1);
        QCOMPARE(tests.at(0).at(0).toInt(), linkType);
        QCOMPARE(tests.at(0).at(1).toInt(), result);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
    }

    // Every test starts from a core that stores USB; the peers here speak
    // plain TCP, and the test speaks TLS only when the setting asks for it.
    void init()
    {
        QSettings().clear();
        QSettings().setValue("Device/Transport", 1);
        QSettings().setValue("Debug/UseTls", false);
    }

    void tcpTest_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("result");
        QTest::newRow("scanner reachable") << true << 0;
        QTest::newRow("nobody at the address") << false << -1;
    }

    void tcpTest()
    {
        QFETCH(bool, listening);
        QFETCH(int, result);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        if (!listening)
            server.close();

        AppCore core;
        core.configuration()->setHostName("127.0.0.1");
        core.configuration()->setTcpPort(port);
        QSignalSpy tests(&core, qOverload<int, int>(&AppCore::sigConnTestResult));
        QVERIFY(connected(core, 1));
        core.selectLinkType(LinkType::Tcp, false);
        if (!listening)
            QTest::ignoreMessage(QtCriticalMsg, "Connection test failure: \"TCP Connection refused\"");
        // The device accepted the switch to WiFi.
        QVERIFY(message(core, 0x1203, 0));
        verifyOneResult(tests, 3, result);
        QCOMPARE(core.configuration()->transport(), LinkType::Tcp);
    }

    // Nothing to dial never answers: the test ends at its deadline.
    void noAnswerEndsAtTheDeadline()
    {
        AppCore core;
        core.setConnectionTestTimeout(200);
        core.configuration()->setHostName("");
        QSignalSpy tests(&core, &AppCore::sigConnTestResult);
        QVERIFY(connected(core, 1));
        core.selectLinkType(LinkType::Tcp, false);
        QTest::ignoreMessage(QtCriticalMsg, "Connection test failure: \"no answer within 200 ms\"");
        QVERIFY(message(core, 0x1203, 0));
        verifyOneResult(tests, 3, -1);
        QVERIFY(!tests.wait(500));
    }

    // A choice made while no scanner is connected waits for one; it is asked
    // of the scanner only after it has said which link it uses now.
    void choiceWithoutScannerWaitsForIt()
    {
        AppCore core;
        core.setConnectionTestTimeout(200);
        core.configuration()->setHostName("");
        core.selectLinkType(LinkType::Tcp, false);
        QCOMPARE(core.pendingLinkType(), LinkType::Tcp);
        QCOMPARE(core.configuration()->transport(), LinkType::Usb);
        QVERIFY(connected(core, 1));
        QCOMPARE(core.pendingLinkType(), LinkType::Tcp);
        // The scanner reports USB, then accepts the switch it was asked for.
        QVERIFY(message(core, 0x1303, 0));
        QCOMPARE(core.pendingLinkType(), LinkType::None);
        QSignalSpy tests(&core, qOverload<int, int>(&AppCore::sigConnTestResult));
        QTest::ignoreMessage(QtCriticalMsg, "Connection test failure: \"no answer within 200 ms\"");
        QVERIFY(message(core, 0x1203, 0));
        QCOMPARE(core.configuration()->transport(), LinkType::Tcp);
        verifyOneResult(tests, 3, -1);
        QCOMPARE(core.connectionTestError(), QString("no answer within 200 ms"));
    }

    // A scanner that never answers the switch ends it as a failed test, once.
    void switchWithoutAnswerFails()
    {
        AppCore core;
        core.setConnectionTestTimeout(200);
        QSignalSpy tests(&core, qOverload<int, int>(&AppCore::sigConnTestResult));
        QVERIFY(connected(core, 1));
        core.selectLinkType(LinkType::Tcp, false);
        QTest::ignoreMessage(QtCriticalMsg, "Connection test failure: \"no answer to the switch within 200 ms\"");
        verifyOneResult(tests, 3, -1);
        QVERIFY(!tests.wait(500));
        QCOMPARE(core.configuration()->transport(), LinkType::Usb);
    }
};

QTEST_GUILESS_MAIN(TestConnectionTestLink)
#include "tst_connectiontestlink.moc"
