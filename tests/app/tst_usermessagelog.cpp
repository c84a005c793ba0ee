/*
 * Feeds a run of messages for the user through UserMessageLog while a handler of its own gathers
 * the log lines, then compares them with the lines expected.
 */
#include "app/UserMessageLog.h"

#include <QStringList>
#include <QTest>

namespace {
QStringList s_lines;
void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    s_lines << (type == QtCriticalMsg ? "ERR " : "INF ") + text;
}
} // namespace

// The messages for the user reach the log once per change, not once per repeat.
class TestUserMessageLog : public QObject
{
    Q_OBJECT

private slots:
    void repeatsAreWrittenOnce()
    {
        UserMessageLog log;
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        for (int second = 0; second < 3; ++second)
            log.onShowMessage(2, "Zettik Device", "TLS key file missing: expected at /x/TlsKey.hex");
        log.onShowMessage(0, "Zettik Device", "Connected by USB");
        log.onShowMessage(0, "Zettik Device", "Disconnected");
        // This text was logged before, but two others came between, so it counts as a change and
        // is written again: six calls give four lines.
        log.onShowMessage(2, "Zettik Device", "TLS key file missing: expected at /x/TlsKey.hex");
        // The old handler goes back before the comparison, since a failing QCOMPARE returns from
        // the method at once.
        qInstallMessageHandler(previous);
        QCOMPARE(s_lines, QStringList({"ERR Zettik Device: TLS key file missing: expected at /x/TlsKey.hex",
                                       "INF Zettik Device: Connected by USB", "INF Zettik Device: Disconnected",
                                       "ERR Zettik Device: TLS key file missing: expected at /x/TlsKey.hex"}));
    }
};

QTEST_APPLESS_MAIN(TestUserMessageLog)
#include "tst_usermessagelog.moc"
