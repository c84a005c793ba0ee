#pragma once

#include "app/Language.h"
#include "device/LinkType.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

struct CciEntry;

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
    // Over settings values of its own instead of the store: what the settings
    // reader made of a store's bytes, without a file. Setters change them.
    Configuration(const QVariantMap& values, const QString& installDir, QObject* parent = nullptr);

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
        StartWithDesktop,
    };
    // The key's name in the store, for messages and tests.
    static QString keyName(Setting which);

    Language appLang() const;
    void setAppLang(Language lang);
    // Unknown when the host's locale is none of ours.
    Language hostDefaultLang() const;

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
    // The software names that the "KREDITOR" section of `cciEntries`, a whole
    // parsed configuration file, lists.
    static QStringList financialSoftwares(const QList<CciEntry>& cciEntries);

    // None, USB, Bluetooth or TCP: Auto is never stored.
    LinkType transport() const;
    void setTransport(LinkType linkType);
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

    // The file of the TLS key: the one the user chose; else the key the user
    // entered (userTlsKeyFile); else "Config/TlsKey.hex" of the installation
    // data when it has one (a build tree, a site's own installation); else,
    // missing, the user's file, so that errors name where the key goes.
    QString tlsKeyFile() const;
    void setTlsKeyFile(const QString& path);
    // Where a key entered in the settings is stored: beside the settings file.
    QString userTlsKeyFile() const;
    // Stores a key the user typed (hexadecimal) where tlsKeyFile() will find
    // it, readable by the user only, and emits sigTlsKeyStored. False with
    // *error set (never holding the key) for a text that is no key or a file
    // that cannot be written.
    bool storeTlsKey(const QByteArray& text, QString* error);
    // Empty while tlsKeyFile() holds a usable key; otherwise what is wrong,
    // and where the key configured in the scanners goes.
    QString tlsKeyProblem() const;

    // "Start with the desktop": an autostart entry in the user's
    // $XDG_CONFIG_HOME/autostart, made and removed with the setting. On only
    // when the setting is on and the entry is there (the desktop's session
    // settings may have removed it).
    bool startWithDesktop() const;
    // False, with a warning in the log, when the entry cannot be written or
    // removed, or when the program's path holds a control character, which
    // the entry's line format cannot carry (the switch then stays off).
    bool setStartWithDesktop(bool on);
    static QString autostartFile();
    // The program the entry starts; the running one unless tests name another.
    void setAutostartProgram(const QString& path) { m_autostartProgram = path; }

    QString frontendStatus() const;
    void setFrontendStatus(const QString& status);

    // The folder of the installation data: the one given at construction, or
    // installDataDir() (beside the executable, or the package's share folder).
    QString installDir() const;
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
    // storeTlsKey has written a new key.
    void sigTlsKeyStored();

private:
    QVariant readSetting(Setting which) const;
    void writeSetting(Setting which, const QVariant& value);

    QString m_installDir;
    QString m_autostartProgram;
    // Set: values of its own instead of the store.
    std::optional<QVariantMap> m_values;
};
