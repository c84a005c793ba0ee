/*
 * Runs the openssl command line tool as a TLS 1.2 peer that shares a key with the code under test.
 * A free port is probed first, the server is launched on it with the common PSK arguments, and its
 * output is read until it says that it accepts. The caller owns the QProcess and hands the same
 * one back to be ended.
 */
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTest>

// Real TLS peers for tests: openssl's s_server and s_client on loopback ports.
namespace TlsTestPeers {

inline const QByteArray kKey = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
inline const QByteArray kOtherKey = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// Port 0 lets the system choose; the probe closes on return, which frees the number for the server
// to bind.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

inline QStringList pskArguments(const QByteArray& key, const QString& cipher)
{
    // SECLEVEL=0 lifts OpenSSL's minimum strength rules, which would otherwise refuse weaker
    // suites.
    return {QStringLiteral("-psk"),
            QString::fromLatin1(key.toHex()),
            QStringLiteral("-psk_identity"),
            QStringLiteral("test"),
            QStringLiteral("-tls1_2"),
            QStringLiteral("-cipher"),
            cipher + QStringLiteral(":@SECLEVEL=0")};
}

// Starts "openssl s_server" and waits until it accepts; returns its port or 0.
inline quint16 startServer(QProcess& process, const QByteArray& key, const QString& cipher)
{
    const quint16 port = freeLoopbackPort();
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), QStringList{QStringLiteral("s_server"), QStringLiteral("-accept"),
                                                         QString::number(port), QStringLiteral("-nocert")}
                                                 << pskArguments(key, cipher));
    if (!process.waitForStarted(5000))
        return 0;
    QByteArray output;
    // At most 100 waits of 100 ms. Output is accumulated because the word may arrive split over
    // two reads.
    for (int i = 0; i < 100 && !output.contains("ACCEPT"); ++i) {
        process.waitForReadyRead(100);
        output += process.readAll();
    }
    return output.contains("ACCEPT") ? port : 0;
}

inline void stop(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace TlsTestPeers
