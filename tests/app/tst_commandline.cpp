/*
 * Checks how command line arguments turn into a CommandLine and what applying one does to an
 * AppCore. The parse tests stay with the plain result: address, port, link type, the file to
 * replay and the file to pick bills from. The apply tests go further, writing values into the
 * settings store, building a core on it and reading back its Configuration or the messages it
 * shows and logs. All tests share the one store behind QSettings, which is emptied before each
 * row.
 */
#include "app/AppCore.h"
#include "app/CommandLine.h"
#include "app/Configuration.h"
#include "app/UserMessage.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both names decide which file a plain QSettings() opens. They have to be set before the
        // first init() clears the store and before an AppCore is built.
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
    }

    // QtTest runs this before each data row, so a link type or logging switch stored by one row is
    // gone in the next.
    void init() { QSettings().clear(); }

    // Link types are given as numbers: 0 is none, 2 Bluetooth, 3 TCP. The "logged" column holds
    // the messages a refused argument must cause; the options before and after it still count.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("linkType");
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QStringList>("logged");

        QTest::newRow("nothing") << QStringList() << QByteArray() << 0 << 0 << QString() << QStringList();
        QTest::newRow("address and port")
            << QStringList{"-addr=scanner/8080"} << QByteArray("scanner") << 8080 << 0 << QString() << QStringList();
        // A bad port does not refuse the argument: the host is kept, the port reads 0 and nothing
        // is logged.
        QTest::newRow("port not a number")
            << QStringList{"-addr=host/x"} << QByteArray("host") << 0 << 0 << QString() << QStringList();
        // 65616 is 65536 + 80, so 80 is left once the number is cut to 16 bits.
        QTest::newRow("port keeps low 16 bits")
            << QStringList{"-addr=host/65616"} << QByteArray("host") << 80 << 0 << QString() << QStringList();
        // An empty host still makes two parts, so this is valid and its port 5 is kept. What
        // applying it does is tested in applyOrder.
        QTest::newRow("empty address") << QStringList{"-addr=/5"} << QByteArray() << 5 << 0 << QString()
                                       << QStringList();
        // Only exactly two parts around one "/" are taken. With three, not even the first is used
        // as an address.
        QTest::newRow("three parts") << QStringList{"-addr=A/B/C"} << QByteArray() << 0 << 0 << QString()
                                     << QStringList{"%%% Invalid -addr= \"-addr=A/B/C\""};
        QTest::newRow("one part") << QStringList{"-addr=A"} << QByteArray() << 0 << 0 << QString()
                                  << QStringList{"%%% Invalid -addr= \"-addr=A\""};
        // A refused "-addr=" does not reset what a valid one set before it: a and 1 stay.
        QTest::newRow("invalid keeps earlier") << QStringList{"-addr=a/1", "-addr=b"} << QByteArray("a") << 1 << 0
                                               << QString() << QStringList{"%%% Invalid -addr= \"-addr=b\""};
        // Of several valid "-trans=" options the last one counts, here Bluetooth, 2.
        QTest::newRow("link types") << QStringList{"-trans=USB", "-trans=BT"} << QByteArray() << 0 << 2 << QString()
                                    << QStringList();
        QTest::newRow("case-sensitive link") << QStringList{"-trans=usb"} << QByteArray() << 0 << 0 << QString()
                                             << QStringList{"%%% Invalid -trans= \"-trans=usb\""};
        QTest::newRow("invalid link keeps TCP") << QStringList{"-trans=TCP", "-trans=XYZ"} << QByteArray() << 0 << 3
                                                << QString() << QStringList{"%%% Invalid -trans= \"-trans=XYZ\""};
        QTest::newRow("unknown option") << QStringList{"-x"} << QByteArray() << 0 << 0 << QString()
                                        << QStringList{"%%% Invalid command line parameter \"-x\""};
        QTest::newRow("last file wins") << QStringList{"a.png", "b.zkscan"} << QByteArray() << 0 << 0
                                        << QString("b.zkscan") << QStringList();
        // The address is kept as UTF-8 bytes: the "ü" becomes the two bytes C3 BC.
        QTest::newRow("non-ASCII address") << QStringList{QString::fromUtf8("-addr=Zürich/1")}
                                           << QByteArray("Z\xc3\xbcrich") << 1 << 0 << QString() << QStringList();
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, address);
        QFETCH(int, port);
        QFETCH(int, linkType);
        QFETCH(QString, filePath);
        QFETCH(QStringList, logged);
        // Has to come before the call to parse(). QtTest fails the row if an announced message
        // does not arrive, so this checks the exact wording too.
        for (const QString& message : logged)
            QTest::ignoreMessage(QtDebugMsg, message.toUtf8());
        const CommandLine result = CommandLine::parse(arguments);
        QCOMPARE(result.address, address);
        QCOMPARE(int(result.port), port);
        QCOMPARE(int(result.linkType), linkType);
        QCOMPARE(result.filePath, filePath);
    }

    // A file to pick bills from is never replayed as a scan: nothing may be
    // typed before the user chose a bill.
    void openPath_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("openPath");
        QTest::addColumn<QString>("filePath");
        // Files to pick bills from come out as absolute paths, relative ones being resolved
        // against the working folder.
        const QString here = QDir::currentPath();
        QTest::newRow("-open= a picture") << QStringList{"-open=/tmp/foto.jpg"} << "/tmp/foto.jpg" << QString();
        QTest::newRow("-open= relative") << QStringList{"-open=foto.jpg"} << here + "/foto.jpg" << QString();
        // The PDF suffix alone, in either case, sends a file to openPath without "-open=".
        QTest::newRow("a PDF file") << QStringList{"rechnung.pdf"} << here + "/rechnung.pdf" << QString();
        QTest::newRow("a PDF file, capitals") << QStringList{"/a/RECHNUNG.PDF"} << "/a/RECHNUNG.PDF" << QString();
        QTest::newRow("-open= without a file (a launcher with no file)")
            << QStringList{"-open="} << QString() << QString();
        // Without "-open=" a picture goes to filePath, and the relative name is left as typed.
        QTest::newRow("a picture is still replayed") << QStringList{"slip.png"} << QString() << "slip.png";
    }

    void openPath()
    {
        QFETCH(QStringList, arguments);
        const CommandLine result = CommandLine::parse(arguments);
        QTEST(result.openPath, "openPath");
        QTEST(result.filePath, "filePath");
    }

    // "-addr=" is read for the link type stored before "-trans=" takes effect.
    void applyOrder_data()
    {
        QTest::addColumn<int>("storedTransport");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("transport");
        QTest::addColumn<QByteArray>("hostName");
        QTest::addColumn<int>("tcpPort");
        QTest::addColumn<qulonglong>("btAddr");
        QTest::addColumn<int>("btPort");

        QTest::newRow("TCP stored") << 3 << QStringList{"-addr=scanner/8080"} << 3 << QByteArray("scanner") << 8080
                                    << 0ull << 0;
        // With 2 stored, the same option is read as a Bluetooth address: the six hexadecimal pairs
        // become one 48-bit number and 3 becomes the Bluetooth port.
        QTest::newRow("Bluetooth stored")
            << 2 << QStringList{"-addr=00:11:22:AA:BB:CC/3"} << 2 << QByteArray() << 0 << 0x001122AABBCCull << 3;
        // Bluetooth is stored, so the address is read as a Bluetooth one although "-trans=TCP"
        // stands first. The IP address gives 0, the port 5000 (0x1388) is cut to 0x88, which is
        // 136, and the TCP values stay untouched. Only the link type ends up as TCP.
        QTest::newRow("address for the old link type") << 2 << QStringList{"-trans=TCP", "-addr=192.168.1.20/5000"} << 3
                                                       << QByteArray() << 0 << 0ull << (5000 & 0xFF);
        // parse() yields port 5 here, but without a host it is not applied either: the TCP port
        // stays 0.
        QTest::newRow("empty address changes nothing")
            << 3 << QStringList{"-addr=/5"} << 3 << QByteArray() << 0 << 0ull << 0;
    }

    void applyOrder()
    {
        QFETCH(int, storedTransport);
        QFETCH(QStringList, arguments);
        QFETCH(int, transport);
        QFETCH(QByteArray, hostName);
        QFETCH(int, tcpPort);
        QFETCH(qulonglong, btAddr);
        QFETCH(int, btPort);
        // Stored before the core exists, so that the core finds this link type when the arguments
        // are applied.
        QSettings().setValue("Device/Transport", storedTransport);
        AppCore core;
        applyCommandLine(CommandLine::parse(arguments), core);
        Configuration* configuration = core.configuration();
        QCOMPARE(int(configuration->transport()), transport);
        QCOMPARE(configuration->hostName(), hostName);
        QCOMPARE(int(configuration->tcpPort()), tcpPort);
        QCOMPARE(qulonglong(configuration->btAddr()), btAddr);
        QCOMPARE(int(configuration->btPort()), btPort);
    }

    void unplayableFileIsReported_data()
    {
        QTest::addColumn<QString>("name"); // under a fresh folder, or absolute
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing picture") << "slip.png"
                                         << "no such file";
        // The empty name stands for the temporary folder itself.
        QTest::newRow("folder") << ""
                                << "a folder, not a file";
        QTest::newRow("device file") << "/dev/null"
                                     << "not a regular file";
    }

    // A file argument that names no file is shown to the user and logged, with
    // the name and the cause, instead of starting nothing without a word.
    void unplayableFileIsReported()
    {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString path = QDir::isAbsolutePath(name) ? name : QDir(dir.path()).absoluteFilePath(name);
        // The message names the cleaned path, and the argument below is cleaned the same way, so
        // both agree for the folder row as well.
        const QString error = QStringLiteral("Cannot play \"%1\": %2").arg(QDir::cleanPath(path), cause);
        // Logging has to be on before the core is built, since the end of the test looks for the
        // error in the log file.
        QSettings().setValue("Debug/DoLogging", true);
        AppCore core;
        // Connected before the arguments are applied, so a message sent straight away is caught
        // too.
        QSignalSpy shown(&core, &AppCore::sigShowMessage);
        applyCommandLine(CommandLine::parse({QDir::cleanPath(path)}), core);
        // Retries while the event loop runs, so the message may also come later. Other messages
        // may be shown besides it; one with the error kind at position 0 and the text at position
        // 2 is enough.
        QTRY_VERIFY(std::any_of(shown.cbegin(), shown.cend(), [&error](const QList<QVariant>& message) {
            return message.at(0).toInt() == int(UserMessage::Error) && message.at(2).toString() == error;
        }));
        QFile log(QDir::home().absoluteFilePath("Zettik.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Split into lines, so the whole line has to match, with "WRN: " in front and nothing
        // after the cause.
        QVERIFY2(log.readAll().split('\n').contains("WRN: " + error.toUtf8()), qPrintable(error));
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
