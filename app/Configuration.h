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

    QString frontendStatus() const;
    void setFrontendStatus(const QString& status);

    QString cciFilePath() const;
    QString frontDir() const;
    QString supportLink() const;

    // The built-in base address of the hosted copy of the web front-end.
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
