#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

// The scanner simulator as a child process: started on a free port, its
// output collected line by line so that tests can wait for what it received.
class SimProcess
{
public:
    explicit SimProcess(const QStringList& args)
    {
        const QString bin = qEnvironmentVariable("ZETTIK_BIN_DIR", QStringLiteral(".")) + "/zettik-sim";
        m_process.setProgram(bin);
        m_process.setArguments(QStringList{"--port", "0"} + args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
            }
        });
        m_process.start();
    }
    ~SimProcess()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // Index of the first line at or after from that matches, or -1 after timeoutMs.
    int waitForLine(const QString& pattern, int timeoutMs = 10000, int from = 0)
    {
        const QRegularExpression rx(pattern);
        QElapsedTimer clock;
        clock.start();
        do {
            for (int i = from; i < lines.size(); ++i) {
                if (rx.match(lines.at(i)).hasMatch()) {
                    return i;
                }
            }
            QTest::qWait(20);
        } while (clock.elapsed() < timeoutMs);
        return -1;
    }

    quint16 port()
    {
        const int i = waitForLine("^listening on port \\d+$");
        return i < 0 ? 0 : quint16(lines.at(i).section(' ', -1).toUInt());
    }

    void command(const QByteArray& line) { m_process.write(line + '\n'); }

    QStringList lines;

private:
    QProcess m_process;
};
