#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// The one access point to the per-user settings store and to the configuration
// file "ZkPenConfig.cci". It keeps no state: every read and write opens the
// store or the file afresh, so what one part writes every other part sees.
class Configuration : public QObject
{
    Q_OBJECT

public:
    // `installDir` is where the executable's installation data lives; empty
    // means the executable's own folder. Tests point it at a fixture folder.
    explicit Configuration(QObject* parent = nullptr, const QString& installDir = QString());

    // Every key of the settings store; its name and its value when absent
    // are in one table in Configuration.cpp.
    enum class Setting {
        AppLanguage,
        ReaderLanguage,
        RclAllFonts,
        ShowPreview,
        WizzardAlreadyRun,
        PreferredSoftwares,
        SelectedSoftware,
        Transport,
        BtAddr,
        BtPort,
        HostName,
        TcpPort,
        FrontendStatus,
        DoLogging,
        DevComLog,
        UseTls,
        Rot90,
        AskBatStat,
        SupressScanResult,
        TxOff,
        UseWebSource,
        WebSource,
        DontScaleBrowser,
        WebChannelPort,
        SuppressFindWifi,
        TlsKeyFile,
    };
    // The key's name in the store, for messages and tests.
    static QString keyName(Setting which);

    int appLang() const;
    void setAppLang(int lang);
    int hostDefaultLang() const;

    int ocrLang() const;
    void setOcrLangIndex(int index);

    bool rclAllFonts() const;
    void setRclAllFonts(bool all);

    bool showPreview() const;
    void setShowPreview(bool show);

    bool wizzardAlreadyRun() const;
    void setWizzardAlreadyRun(bool done);

    QStringList preferredSoftwares() const;
    void setPreferredSoftwares(const QStringList& names);

    QString selectedSoftware() const;
    void setSelectedSoftware(const QString& name);

    QStringList financialSoftwares() const;

    int transport() const;
    void setTransport(int linkType);
    quint64 btAddr() const;
    void setBtAddr(quint64 addr);
    quint8 btPort() const;
    void setBtPort(quint8 port);
    QByteArray hostName() const;
    void setHostName(const QByteArray& name);
    quint16 tcpPort() const;
    void setTcpPort(quint16 port);

    bool doLogging() const;
    void setDoLogging(bool on);
    // The same for the log handler, which runs on every thread and has no
    // Configuration object at hand.
    static bool loggingEnabled();
    bool devComLog() const;
    void setDevComLog(bool on);

    // The debug switches that only the settings dialog and the part that obeys
    // them read; each has its key and default in one table.
    enum class DebugSwitch {
        SuppressFindWifi,
        DontScaleBrowser,
        UseWebSource,
        Rot90,
        TxOff,
        SupressScanResult,
        AskBatStat,
        UseTls,
    };
    bool debugSwitch(DebugSwitch which) const;
    void setDebugSwitch(DebugSwitch which, bool on);
    QString webSource() const;
    void setWebSource(const QString& url);
    int webChannelPort() const;
    void setWebChannelPort(int port);

    // The file of the installation's TLS key: the one the user chose, or
    // "Config/TlsKey.hex" beside the executable.
    QString tlsKeyFile() const;
    void setTlsKeyFile(const QString& path);

    QString frontendStatus() const;
    void setFrontendStatus(const QString& status);

    QString cciFilePath() const;
    QString frontDir() const;
    QString supportLink() const;

    // The built-in base address of a hosted copy of the web front-end: none,
    // so the local pages are used.
    static QString defaultWebSource();

signals:
    void sigAppLangChanged();
    void sigOcrLangChanged();
    void sigSoftwaresChanged();
    void sigSoftwareSelected();
    void sigShowPreviewChanged();
    void sigOpModeChanged();
    void sigCodelineAllFonts();

private:
    QString installDir() const;

    QString m_installDir;
};
