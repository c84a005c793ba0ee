#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>

// What the tests of the web bridge share: the application's identity, every
// log line collected in s_log, and a fresh settings store for each test.
inline QStringList s_log;

inline void collectLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    s_log.append(text);
}

inline void startBridgeTests()
{
    QCoreApplication::setOrganizationName("Morvane");
    QCoreApplication::setApplicationName("Zettik");
    qInstallMessageHandler(collectLog);
}

inline void resetBridgeTest()
{
    QSettings().clear();
    s_log.clear();
}
