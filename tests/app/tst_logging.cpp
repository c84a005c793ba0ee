/*
 * Switches logging on or off in QSettings, creates an AppCore, sends messages through Qt's logging
 * calls and reads back what reached the file. Settings and log file are shared state, so both are
 * reset before each test. The core writes a start line of its own, so tests that compare or count
 * exact content remove the file once the core is up. Other tests look at permissions, the size
 * bound and a path that cannot be written.
 */
#include "app/AppCore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QThread>

// The process-wide log handler, writing to Zettik.log in the (private) home.
class TestLogging : public QObject
{
    Q_OBJECT

private:
    QString logPath() const { return QDir::home().absoluteFilePath("Zettik.log"); }

    QByteArray readLog() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // QSettings objects of one process share their data, so the handler sees the new value at the
    // next message without a sync.
    void setLogging(bool on) { QSettings().setValue("Debug/DoLogging", on); }

private slots:
    // The names select the QSettings store and must be set before the first QSettings object; the
    // version is matched literally in startLineAndLevels().
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Morvane");
        QCoreApplication::setApplicationName("Zettik");
        QCoreApplication::setApplicationVersion("0.8.0b");
    }

    void init()
    {
        QSettings().clear();
        QFile::remove(logPath());
    }

    // init() has cleared Debug/DoLogging, so this also fixes the default as off; not even the
    // core's start line may create the file.
    void offWritesNothing()
    {
        AppCore core;
        qWarning("x");
        QVERIFY(!QFile::exists(logPath()));
    }

    // The log holds scan results: only its owner may read it, also when an
    // older version left it readable for everyone.
    void onlyTheOwnerReadsTheLog_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("created") << false;
        QTest::newRow("left open by an older version") << true;
    }

    void onlyTheOwnerReadsTheLog()
    {
        QFETCH(bool, existing);
        if (existing) {
            QFile old(logPath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.close();
            QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ReadOther));
        }
        setLogging(true);
        AppCore core;
        qWarning("x");
        // Masking leaves just the group and other bits, which must all be clear, whatever is
        // reported for the owner.
        const QFileDevice::Permissions open = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(logPath()) & open, QFileDevice::Permissions());
        QVERIFY(readLog().endsWith("WRN: x\n"));
    }

    void startLineAndLevels()
    {
        setLogging(true);
        AppCore core;
        qDebug("d");
        qInfo("i");
        qWarning("x");
        qCritical("c");
        qDebug() << "Kreditorsoftware:" << QString("Alpha");
        const QList<QByteArray> lines = readLog().split('\n');
        // Start line, five messages and the empty piece after the last newline make at least seven
        // parts.
        QVERIFY2(lines.size() >= 7, readLog().constData());
        const QRegularExpression start(
            R"(^INF: \*{15} Zettik Version "0\.8\.0b" started on "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d"$)");
        QVERIFY2(start.match(QString::fromUtf8(lines.at(0))).hasMatch(), lines.at(0).constData());
        // The workers the core starts may log in between; ours come in order.
        int at = 0;
        // Each search starts where the last hit was. A missing text gives -1 and index 0 is the
        // start line, so both fail the check.
        for (const QByteArray expected : {"INF: d", "INF: i", "WRN: x", "ERR: c", "INF: Kreditorsoftware: \"Alpha\""}) {
            at = lines.indexOf(expected, at);
            QVERIFY2(at > 0, expected.constData());
        }
        QVERIFY(readLog().endsWith('\n'));
        QVERIFY(!readLog().contains('\r'));
    }

    void utf8AndSettingReadPerMessage()
    {
        setLogging(true);
        AppCore core;
        QFile::remove(logPath());
        // Passed as const char*, the text is logged without the quotes that QDebug puts around a
        // QString.
        qWarning() << QString::fromUtf8("Zürich").toUtf8().constData();
        setLogging(false);
        qWarning("hidden");
        setLogging(true);
        qWarning("shown");
        QCOMPARE(readLog(), QByteArray("WRN: Z\xc3\xbcrich\nWRN: shown\n"));
    }

    void otherThreads()
    {
        setLogging(true);
        AppCore core;
        QFile::remove(logPath());
        QThread* thread = QThread::create([] {
            for (int i = 0; i < 50; ++i)
                qWarning("from thread");
        });
        thread->start();
        for (int i = 0; i < 50; ++i)
            qWarning("from main");
        // Both loops must be done before the log is read, or the counts could fall short of 50.
        thread->wait();
        delete thread;
        // Whole lines only: no line of one thread runs into a line of the other.
        const QList<QByteArray> lines = readLog().split('\n');
        QCOMPARE(lines.count("WRN: from thread"), 50);
        QCOMPARE(lines.count("WRN: from main"), 50);
    }

    // Logging left on must not fill the home folder: past 10 MB the log moves
    // to Zettik.log.1, owner-only like the log itself.
    void logIsBounded_data()
    {
        QTest::addColumn<qint64>("existing");
        QTest::addColumn<QString>("oldGeneration"); // "" none, "file" or "folder"
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("restarted");
        const qint64 limit = 10 * 1024 * 1024;
        // The new line has 10 bytes: limit - 10 ends exactly at the bound of 10485760 and stays,
        // limit - 9 would end one byte past it.
        QTest::newRow("room for the line") << limit - 10 << "" << false << false;
        QTest::newRow("the line would pass the bound") << limit - 9 << "" << true << true;
        QTest::newRow("older generation replaced") << limit << "file" << true << true;
        // A folder at the old name blocks the move; the log is then started again without a copy,
        // so the bound still holds.
        QTest::newRow("old generation cannot be replaced") << limit << "folder" << false << true;
    }

    void logIsBounded()
    {
        QFETCH(qint64, existing);
        QFETCH(QString, oldGeneration);
        QFETCH(bool, moved);
        QFETCH(bool, restarted);
        setLogging(true);
        AppCore core;
        const QString oldPath = logPath() + ".1";
        QFile::remove(oldPath);
        if (oldGeneration == "file") {
            QFile old(oldPath);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("two generations ago\n");
        } else if (oldGeneration == "folder") {
            QVERIFY(QDir::home().mkdir("Zettik.log.1"));
        }
        {
            QFile log(logPath());
            QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // resize() gives the file its exact length without writing 10 MB; the block closes it
            // before the next message.
            QVERIFY(log.resize(existing));
            // An older version left it readable for others.
            QVERIFY(log.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        }
        qWarning("line"); // "WRN: line\n", 10 bytes
        const QFileInfo log(logPath());
        QCOMPARE(log.size(), restarted ? 10 : existing + 10);
        QVERIFY(readLog().endsWith("WRN: line\n"));
        // Qt reports the owner's rights a second time as the user's when the process owns the
        // file, so an exact match needs both pairs.
        const QFileDevice::Permissions ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
        QCOMPARE(QFile::permissions(logPath()), ownerOnly);
        if (moved) {
            QCOMPARE(QFileInfo(oldPath).size(), existing);
            QCOMPARE(QFile::permissions(oldPath), ownerOnly);
        }
        // rmdir() works on an empty folder only, so it also proves that nothing was moved into it.
        if (oldGeneration == "folder")
            QVERIFY(QDir::home().rmdir("Zettik.log.1"));
        else if (!moved)
            QVERIFY(!QFile::exists(oldPath));
        QFile::remove(oldPath);
    }

    // Opening a folder for writing fails, so the message is dropped and the folder stays. It is
    // removed here because QFile::remove() in init() cannot delete folders.
    void unwritableLogIsSkipped()
    {
        setLogging(true);
        QVERIFY(QDir::home().mkdir("Zettik.log"));
        {
            AppCore core;
            qWarning("lost");
        }
        QVERIFY(QFileInfo(logPath()).isDir());
        QVERIFY(QDir::home().rmdir("Zettik.log"));
    }
};

QTEST_MAIN(TestLogging)
#include "tst_logging.moc"
