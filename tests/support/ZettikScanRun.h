#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

// One run of the zettik-scan command of the build, as the tests that play
// whole files through it need it: exit status, the JSON line of each file and
// what it wrote on standard error (the log).
struct ZettikScanRun
{
    int exitCode = -1; // -1: did not finish in time
    QList<QJsonObject> lines;
    QByteArray out;
    QByteArray err;
};

inline ZettikScanRun zettikScan(const QStringList& args)
{
    constexpr int kTimeoutMs = 300000;
    QProcess p;
    p.start(qEnvironmentVariable("ZETTIK_BIN_DIR") + "/zettik-scan", args);
    ZettikScanRun run;
    if (!p.waitForFinished(kTimeoutMs))
        return run;
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    for (const QByteArray& line : run.out.split('\n')) {
        if (!line.isEmpty())
            run.lines << QJsonDocument::fromJson(line).object();
    }
    return run;
}
