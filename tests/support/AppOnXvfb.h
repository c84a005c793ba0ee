#pragma once

// The application as a child process on the test's private X server, with a
// home, settings and log of its own, talking to the scanner simulator over
// TCP; and a text field of the test, with the keyboard focus, that receives
// what the application types. For tests that run the whole chain.

#include "output/KeyEventText.h"
#include "output/ParamEngine.h"
#include "output/ResultOutput.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <X11/Xlib.h>

class AppOnXvfb : public QObject
{
public:
    // Generous: the machine running the tests may be busy with other builds.
    static constexpr int kStartTimeoutMs = 90000;
    static constexpr int kStopTimeoutMs = 15000;
    // The management requests the application sends after connecting; the
    // last one answered means it is ready for a scan.
    static constexpr const char* kLastRequestLine = "^RX 0x1402 ";

    ~AppOnXvfb() override
    {
        stop();
        delete m_field;
        if (m_display)
            XCloseDisplay(m_display);
    }

    static QString sourcePath(const QString& relative)
    {
        return qEnvironmentVariable("ZETTIK_SOURCE_DIR", QStringLiteral(".")) + QLatin1Char('/') + relative;
    }

    static QString binPath(const QString& name)
    {
        return qEnvironmentVariable("ZETTIK_BIN_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
    }

    // The truth file of a recording in the corpus, such as "qr-002"; empty when missing.
    static QJsonObject truth(const QString& name)
    {
        QFile file(sourcePath("tests/corpus/" + name + ".truth.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // What the application's script for `software` types into a plain text
    // field for a result, worked out with the interpreter alone.
    static QString typedFor(const QString& software, qint8 resultType, const QString& text)
    {
        ParamEngine engine;
        QList<KeyEvent> events;
        QObject::connect(&engine, &ParamEngine::emitKeyEvent, [&events](int kind, int load) {
            events.append({kind, load});
        });
        const QByteArray cci = sourcePath("data/ZkPenConfig.cci").toUtf8();
        if (engine.loadSoftware(software.toLatin1(), cci) != ParamEngine::LoadResult::Loaded)
            return QString();
        ResultOutput::run(engine, resultType, text);
        return typedText(events);
    }

    // A port nobody listens on, for the simulator.
    static quint16 freeTcpPort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
    }

    // The Swiss layout on `display`, the text field with the focus, and the
    // application's home; false (and a test failure) when a part is missing.
    bool setUp(const QByteArray& display)
    {
        [&] {
            QVERIFY(QFile::exists(binPath("zettik")));
            QVERIFY(QFile::exists(binPath("zettik-sim")));
            QCOMPARE(QProcess::execute("setxkbmap", {"-display", QString::fromLatin1(display), "ch"}), 0);
            m_display = XOpenDisplay(display.constData());
            QVERIFY(m_display);
            m_field = new QPlainTextEdit;
            m_field->setTabChangesFocus(false);
            m_field->setGeometry(0, 0, 700, 120);
            m_field->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_field));
            focusField();
            QTRY_VERIFY(m_field->hasFocus());
            // A window of the application (the preview, a message) takes the
            // focus when it opens; it is handed back at once.
            connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
                if (!window)
                    QTimer::singleShot(0, this, [this] { focusField(); });
            });

            QVERIFY(m_home.isValid());
            const QString config = m_home.filePath(".config");
            const QString runtime = m_home.filePath("run");
            QVERIFY(QDir().mkpath(config + "/Morvane"));
            QVERIFY(QDir().mkpath(runtime));
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            m_settingsPath = config + "/Morvane/Zettik.conf";
            m_logPath = m_home.filePath("Zettik.log");
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("HOME", m_home.path());
            env.insert("XDG_CONFIG_HOME", config);
            env.insert("XDG_RUNTIME_DIR", runtime);
            env.insert("DISPLAY", QString::fromLatin1(display));
            env.insert("QT_QPA_PLATFORM", "xcb");
            m_app.setProcessEnvironment(env);
            // Everything it says is in its log, which a failing check shows.
            m_app.setStandardOutputFile(QProcess::nullDevice());
            m_app.setStandardErrorFile(QProcess::nullDevice());
        }();
        return !QTest::currentTestFailed();
    }

    void focusField()
    {
        // Without a window manager nobody hands out the focus. The pointer
        // rests inside the field, away from the centred splash screen and
        // preview, so that keys reach the field even while the focus has
        // fallen back to the root window.
        XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, kPointerX, kPointerY);
        XSetInputFocus(m_display, Window(m_field->winId()), RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

    QPlainTextEdit* field() const { return m_field; }
    QString homePath(const QString& name) const { return m_home.filePath(name); }
    qint64 processId() const { return m_app.processId(); }

    bool setSetting(const QString& key, const QVariant& value)
    {
        QSettings settings(m_settingsPath, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        return settings.status() == QSettings::NoError;
    }

    // The settings of a WiFi device at 127.0.0.1:port with `software`
    // selected, logging on, and no first-run page (a browser window would
    // only take the focus).
    bool setTcpDevice(quint16 port, const QString& software, bool tls, bool preview)
    {
        return setSetting("Device/Transport", 3) &&
               // As the device's name reply leaves it: with its terminating NUL.
               setSetting("Device/HostName", QByteArray("127.0.0.1\0", 10)) && setSetting("Device/TcpPort", port) &&
               setSetting("Softwares/Selected", software) && setSetting("Debug/DoLogging", true) &&
               setSetting("Debug/UseTls", tls) && setSetting("Application/Preview", preview) &&
               setSetting("Application/WizzardAlreadyRun", true);
    }

    // Starts the application and waits until it has loaded `software`'s script.
    bool start(const QString& software)
    {
        [&] {
            const qint64 logStart = logSize();
            m_app.start(binPath("zettik"), QStringList());
            QVERIFY(m_app.waitForStarted());
            const QByteArray loaded = "Kreditorsoftware: \"" + software.toLatin1() + '"';
            QTRY_VERIFY_WITH_TIMEOUT(logSince(logStart).contains(loaded), kStartTimeoutMs);
            QVERIFY(!logSince(logStart).contains("Keine Kreditorsoftware"));
        }();
        return !QTest::currentTestFailed();
    }

    // Starts the application once more with the same home and display, as a
    // user starting it a second time does, and waits for it to end; its exit
    // code, or -1 when it did not end.
    int startAgain(const QStringList& arguments)
    {
        QProcess again;
        again.setProcessEnvironment(m_app.processEnvironment());
        again.setStandardOutputFile(QProcess::nullDevice());
        again.setStandardErrorFile(QProcess::nullDevice());
        again.start(binPath("zettik"), arguments);
        if (!again.waitForFinished(kStartTimeoutMs))
            return -1;
        return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
    }

    void stop()
    {
        if (m_app.state() == QProcess::NotRunning)
            return;
        // The application ends its event loop on a termination request.
        m_app.terminate();
        if (!m_app.waitForFinished(kStopTimeoutMs)) {
            m_app.kill();
            m_app.waitForFinished(kStopTimeoutMs);
        }
    }

    QByteArray logSince(qint64 offset) const
    {
        QFile file(m_logPath);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
            return QByteArray();
        return file.readAll();
    }
    qint64 logSize() const { return QFileInfo(m_logPath).size(); }

private:
    static constexpr int kPointerX = 40;
    static constexpr int kPointerY = 40;

    QTemporaryDir m_home;
    QString m_logPath;
    QString m_settingsPath;
    Display* m_display = nullptr;
    QPlainTextEdit* m_field = nullptr;
    QProcess m_app;
};
