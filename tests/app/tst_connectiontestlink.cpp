/*
 * Runs an AppCore against a local TCP server, or against nothing, and checks the outcome it
 * reports through sigConnTestResult. No device is involved: the tests call the core's slots by
 * name, first onConnected with 1, then, after selectLinkType with 3, onMessage with 0x1203, and
 * that last step is what sets the link test going. The outcome arrives through the event loop, so
 * the spies are created beforehand and wait for it.
 */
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

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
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
        QSettings().clear();
        QSettings().setValue("Device/Transport", 1);
        QTcpServer server;
        // Port 0 lets the system pick a free port. It is read before close(), because serverPort()
        // returns 0 once the server has stopped listening; the failing row then dials a port where
        // the connection is refused.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        if (!listening)
            server.close();

        AppCore core;
        core.configuration()->setHostName("127.0.0.1");
        core.configuration()->setTcpPort(port);
        QSignalSpy tests(&core, qOverload<int, int>(&AppCore::sigConnTestResult));
        QVERIFY(QMetaObject::invokeMethod(&core, "onConnected", Qt::DirectConnection, Q_ARG(int, 1)));
        core.selectLinkType(3, false);
        // Must be announced before the message appears. QTest also fails the test if an announced
        // message does not come, so this checks the logged text as well.
        if (!listening)
            QTest::ignoreMessage(QtCriticalMsg, "Connection test failure: \"TCP Connection refused\"");
        // The device accepted the switch to WiFi.
        QVERIFY(QMetaObject::invokeMethod(&core, "onMessage", Qt::DirectConnection, Q_ARG(quint16, 0x1203),
                                          Q_ARG(QVariant, 0)));
        QVERIFY(tests.wait(10000));
        QCOMPARE(tests.count(), 1);
        QCOMPARE(tests.at(0).at(0).toInt(), 3);
        QCOMPARE(tests.at(0).at(1).toInt(), result);
        // The new transport stays selected even in the row where the test ends with -1.
        QCOMPARE(core.configuration()->transport(), 3);
    }

    // Nothing to dial never answers: the test ends at its deadline.
    void noAnswerEndsAtTheDeadline()
    {
        QSettings().clear();
        QSettings().setValue("Device/Transport", 1);
        AppCore core;
        core.setConnectionTestTimeout(200);
        core.configuration()->setHostName("");
        QSignalSpy tests(&core, &AppCore::sigConnTestResult);
        QVERIFY(QMetaObject::invokeMethod(&core, "onConnected", Qt::DirectConnection, Q_ARG(int, 1)));
        core.selectLinkType(3, false);
        QTest::ignoreMessage(QtCriticalMsg, "Connection test failure: \"no answer within 200 ms\"");
        QVERIFY(QMetaObject::invokeMethod(&core, "onMessage", Qt::DirectConnection, Q_ARG(quint16, 0x1203),
                                          Q_ARG(QVariant, 0)));
        QVERIFY(tests.wait(5000));
        QCOMPARE(tests.count(), 1);
        QCOMPARE(tests.at(0).at(0).toInt(), 3);
        QCOMPARE(tests.at(0).at(1).toInt(), -1);
        // A late second report would end this wait early and fail the test.
        QVERIFY(!tests.wait(500));
    }
};

QTEST_GUILESS_MAIN(TestConnectionTestLink)
#include "tst_connectiontestlink.moc"
