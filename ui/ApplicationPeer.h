#pragma once

#include "app/Language.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>

class Configuration;

// The application as the web front-end sees it under the name "application":
// languages, financial software, version and window control. The names of
// its properties, methods, signals and enums are the pages' contract. What a
// page writes arrives as the JSON value it sent and is checked for its type
// before it is used; the values read are plain numbers, texts and booleans.
class ApplicationPeer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant appLang READ appLang WRITE setAppLang NOTIFY appLangChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString supportLink READ supportLink CONSTANT)
    Q_PROPERTY(QVariant ftswStatus READ ftswStatus WRITE setFtswStatus NOTIFY otherChanges)
    Q_PROPERTY(QString financialSoftwares READ financialSoftwares NOTIFY financialSoftwaresChanged)
    Q_PROPERTY(QVariant selectedFinancialSoftware READ selectedFinancialSoftware WRITE setSelectedFinancialSoftware
                   NOTIFY otherChanges)
    Q_PROPERTY(QString appUpdateAvailable READ appUpdateAvailable NOTIFY appUpdateAvailableChanged)
    Q_PROPERTY(QVariant preferredFinancialSoftwares READ preferredFinancialSoftwares WRITE
                   setPreferredFinancialSoftwares NOTIFY otherChanges)
    Q_PROPERTY(int hostDefaultLang READ hostDefaultLang NOTIFY hostDefaultLangChanged)
    Q_PROPERTY(QVariant startWithDesktop READ startWithDesktop WRITE setStartWithDesktop NOTIFY otherChanges)
    // What keeps scans from being typed on this desktop (a TypingProblem
    // number, 0 when keystrokes reach every program); chosen at the start,
    // and changed by the desktop's answer when it asks the user.
    Q_PROPERTY(int typingProblem READ typingProblem NOTIFY typingProblemChanged)

public:
    // The pages know the languages by these names; the numbers are Language's.
    enum AppLang {
        UnknownLang = int(Language::Unknown),
        Deutsch = int(Language::German),
        Francais = int(Language::French),
        Italiano = int(Language::Italian),
        English = int(Language::English),
    };
    Q_ENUM(AppLang)
    enum MessageKind { InfoMsg = 0, WarningMsg = 1, ErrorMsg = 2, DebugMsg = 3 };
    Q_ENUM(MessageKind)

    ApplicationPeer(Configuration* configuration, QObject* parent);

    int appLang() const;
    void setAppLang(const QVariant& lang);
    QString appVersion() const;
    QString supportLink() const;
    QString ftswStatus() const;
    void setFtswStatus(const QVariant& status);
    QString financialSoftwares() const;
    QString selectedFinancialSoftware() const;
    void setSelectedFinancialSoftware(const QVariant& name);
    QString appUpdateAvailable() const;
    QString preferredFinancialSoftwares() const;
    void setPreferredFinancialSoftwares(const QVariant& names);
    int hostDefaultLang() const;
    bool startWithDesktop() const;
    void setStartWithDesktop(const QVariant& on);
    int typingProblem() const;

    // Web and mail addresses only; a mail address loses any request to
    // attach files.
    Q_INVOKABLE void showUrl(const QJsonValue& url);
    Q_INVOKABLE void closeWindow();
    Q_INVOKABLE bool checkBtAvailable();
    // Empty while the TLS key is usable; otherwise what is wrong and where the
    // scanners' key goes.
    Q_INVOKABLE QString tlsKeyProblem();
    // Stores a key typed in hexadecimal; empty on success, else why not. The
    // key is never logged nor sent back.
    Q_INVOKABLE QString storeTlsKey(const QJsonValue& hex);

signals:
    void appLangChanged();
    void hostDefaultLangChanged();
    void financialSoftwaresChanged();
    void invalidFinancialSoftware();
    void appUpdateAvailableChanged();
    void messageToUser(int messageKind, const QString& text);
    void sigCloseFrontend();
    void otherChanges();
    void typingProblemChanged();

private:
    Configuration* m_configuration;
};
