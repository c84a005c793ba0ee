#pragma once

#include <QObject>
#include <QString>

class Configuration;

// The application as the web front-end sees it under the name "application":
// languages, financial software, version and window control. The names of
// its properties, methods, signals and enums are the pages' contract.
class ApplicationPeer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int appLang READ appLang WRITE setAppLang NOTIFY appLangChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString supportLink READ supportLink CONSTANT)
    Q_PROPERTY(QString ftswStatus READ ftswStatus WRITE setFtswStatus NOTIFY otherChanges)
    Q_PROPERTY(QString financialSoftwares READ financialSoftwares NOTIFY financialSoftwaresChanged)
    Q_PROPERTY(QString selectedFinancialSoftware READ selectedFinancialSoftware WRITE setSelectedFinancialSoftware
                   NOTIFY otherChanges)
    Q_PROPERTY(QString appUpdateAvailable READ appUpdateAvailable NOTIFY appUpdateAvailableChanged)
    Q_PROPERTY(QString preferredFinancialSoftwares READ preferredFinancialSoftwares WRITE setPreferredFinancialSoftwares
                   NOTIFY otherChanges)
    Q_PROPERTY(int hostDefaultLang READ hostDefaultLang NOTIFY hostDefaultLangChanged)
    Q_PROPERTY(bool startWithDesktop READ startWithDesktop WRITE setStartWithDesktop NOTIFY otherChanges)

public:
    enum AppLang { UnknownLang = -1, Deutsch = 0, Francais = 1, Italiano = 2, English = 3 };
    Q_ENUM(AppLang)
    enum MessageKind { InfoMsg = 0, WarningMsg = 1, ErrorMsg = 2, DebugMsg = 3 };
    Q_ENUM(MessageKind)

    ApplicationPeer(Configuration* configuration, QObject* parent);

    int appLang() const;
    void setAppLang(int lang);
    QString appVersion() const;
    QString supportLink() const;
    QString ftswStatus() const;
    void setFtswStatus(const QString& status);
    QString financialSoftwares() const;
    QString selectedFinancialSoftware() const;
    void setSelectedFinancialSoftware(const QString& name);
    QString appUpdateAvailable() const;
    QString preferredFinancialSoftwares() const;
    void setPreferredFinancialSoftwares(const QString& names);
    int hostDefaultLang() const;
    bool startWithDesktop() const;
    void setStartWithDesktop(bool on);

    Q_INVOKABLE void showUrl(const QString& url);
    Q_INVOKABLE void closeWindow();
    Q_INVOKABLE bool checkBtAvailable();
    // Empty while the TLS key is usable; otherwise what is wrong and where the
    // scanners' key goes.
    Q_INVOKABLE QString tlsKeyProblem();
    // Stores a key typed in hexadecimal; empty on success, else why not. The
    // key is never logged nor sent back.
    Q_INVOKABLE QString storeTlsKey(const QString& hex);

signals:
    void appLangChanged();
    void hostDefaultLangChanged();
    void financialSoftwaresChanged();
    void invalidFinancialSoftware();
    void appUpdateAvailableChanged();
    void messageToUser(int messageKind, const QString& text);
    void sigCloseFrontend();
    void otherChanges();

private:
    Configuration* m_configuration;
};
