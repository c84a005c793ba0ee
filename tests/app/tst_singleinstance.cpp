#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

// The real executable, started twice for the same user: the second start hands
// its message to the first and exits 0 without touching anything.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

    QString executable() const { return qEnvironmentVariable("ZETTIK_BIN_DIR") + "/zettik"; }
    QString logPath() const { return m_home.filePath("Zettik.log"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        env.insert("XDG_RUNTIME_DIR", m_home.filePath("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    QByteArray readLog() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void startFirst(QProcess& first)
    {
        first.setProcessEnvironment(environment());
        first.start(executable(), {"-x"});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readLog().contains("Invalid command line parameter"), 10000);
    }

    void stop(QProcess& process)
    {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(executable()));
        QDir(m_home.path()).mkpath("run");
        QFile::setPermissions(m_home.filePath("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(m_home.path()).mkpath(".config/Morvane");
        QSettings settings(m_home.filePath(".config/Morvane/Zettik.conf"), QSettings::IniFormat);
        settings.setValue("Debug/DoLogging", true);
    }

    void secondStartExitsAtOnce()
    {
        QProcess first;
        startFirst(first);
        const QByteArray before = readLog();

        QProcess second;
        second.setProcessEnvironment(environment());
        QElapsedTimer clock;
        clock.start();
        second.start(executable(), {"-trans=TCP", "picture.png"});
        QVERIFY(second.waitForFinished(6000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(clock.elapsed() < 6000);
        // The running instance answers by opening its settings, which it logs;
        // the second start itself writes nothing: no start line, nothing about
        // its arguments.
        QVERIFY(readLog().startsWith(before));
        const QByteArray added = readLog().mid(before.size());
        QVERIFY2(!added.contains("started on") && !added.contains("picture.png") && !added.contains("-trans"),
                 added.constData());
        QCOMPARE(first.state(), QProcess::Running);
        stop(first);
    }

    // The session's end request closes the application in order and frees the
    // instance for the next start.
    void terminationIsOrderly()
    {
        QFile::remove(logPath());
        QProcess first;
        startFirst(first);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);

        QFile::remove(logPath());
        QProcess next;
        startFirst(next);
        QCOMPARE(next.state(), QProcess::Running);
        stop(next);
    }

    // Without a runtime folder of the user's own the lock once went to the
    // shared temp folder, where another user's lock and answering socket made
    // every start exit at once. The application now keeps to a folder of its own.
    void foreignLockInSharedFolderIsIgnored()
    {
        QFile::remove(logPath());
        const QString shared = m_home.filePath("shared");
        QVERIFY(QDir().mkpath(shared));
        // Qt's own fallback, $TMPDIR/runtime-<user>, taken by someone else.
        const QString qtFallback = shared + "/runtime-" + QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
        QVERIFY(QDir().mkpath(qtFallback));
        QLockFile lock(shared + "/Zettik-instance.lock");
        QVERIFY(lock.tryLock(0));
        QLocalServer impostor;
        QVERIFY(impostor.listen(shared + "/Zettik-instance.sock"));
        connect(&impostor, &QLocalServer::newConnection, &impostor, [&impostor] {
            QLocalSocket* socket = impostor.nextPendingConnection();
            connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("\x06");
                socket->flush();
            });
        });
        if (getuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(qtFallback).constData(), 65534, 65534), 0);
        else
            QVERIFY(QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        QProcess app;
        QProcessEnvironment env = environment();
        env.remove("XDG_RUNTIME_DIR");
        env.remove("XDG_CACHE_HOME");
        env.insert("TMPDIR", shared);
        app.setProcessEnvironment(env);
        app.start(executable(), {"-x"});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            readLog().contains("Invalid command line parameter") || app.state() == QProcess::NotRunning, 10000);
        QCOMPARE(app.state(), QProcess::Running);
        stop(app);
        QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // On a full disk no lock can be written. That once read as "another
    // instance runs", every start went on alone and two ran at once, without
    // a word. Now the first says so in its log, and the socket still sends a
    // second start away. The disk is a small full file system of a mount
    // namespace of the test's own.
    void fullDiskIsToldAndStillOneInstance()
    {
        if (QProcess::execute("unshare", {"-Urm", "true"}) != 0)
            QSKIP("no user and mount namespaces here (unshare -Urm)");
        QFile::remove(logPath());
        const QString full = m_home.filePath("full");
        QVERIFY(QDir().mkpath(full));
        const QString script = QStringLiteral(
            "mount -t tmpfs -o size=16k,mode=0700 tmpfs \"$XDG_RUNTIME_DIR\" || exit 90\n"
            "cat /dev/zero > \"$XDG_RUNTIME_DIR/fill\" 2>/dev/null\n"
            "\"$1\" -x & first=$!\n"
            "i=0\n"
            "while ! grep -q 'Invalid command line parameter' \"$HOME/Zettik.log\" 2>/dev/null && [ $i -lt 100 ]; do\n"
            "  sleep 0.1; i=$((i+1))\n"
            "done\n"
            "timeout 10 \"$1\" -trans=TCP; echo \"second: $?\"\n"
            "kill -TERM $first; wait $first; echo \"first: $?\"\n");
        QProcess shell;
        QProcessEnvironment env = environment();
        env.insert("XDG_RUNTIME_DIR", full);
        shell.setProcessEnvironment(env);
        shell.start("unshare", {"-Urm", "sh", "-c", script, "sh", executable()});
        QVERIFY(shell.waitForFinished(30000));
        const QByteArray output = shell.readAllStandardOutput();
        QCOMPARE(shell.exitCode(), 0);
        QVERIFY2(output.contains("second: 0\n"), output.constData());
        QVERIFY2(output.contains("first: 0\n"), output.constData());
        const QByteArray log = readLog();
        QVERIFY2(log.contains("WRN: SingleApplication: cannot make the instance lock " + QFile::encodeName(full) +
                              "/Zettik-instance.lock (it cannot be written: a full disk?)"),
                 log.constData());
        QCOMPARE(log.count("started on"), 1);
    }

    // A lock left behind by a crashed instance must not keep the next start out.
    void crashedInstanceDoesNotBlock()
    {
        QFile::remove(logPath());
        QProcess crashed;
        startFirst(crashed);
        ::kill(pid_t(crashed.processId()), SIGKILL);
        crashed.waitForFinished();

        QFile::remove(logPath());
        QProcess next;
        startFirst(next);
        QCOMPARE(next.state(), QProcess::Running);
        stop(next);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
