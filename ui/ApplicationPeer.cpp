#include "ui/ApplicationPeer.h"

#include "app/AppCore.h"
#include "app/Configuration.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

namespace {

constexpr uint kLastLang = ApplicationPeer::English;
const QChar kLineBreak = QLatin1Char('\n');

} // namespace

ApplicationPeer::ApplicationPeer(Configuration* configuration, QObject* parent)
    : QObject(parent), m_configuration(configuration)
{
    connect(configuration, &Configuration::sigAppLangChanged, this, &ApplicationPeer::appLangChanged);
    connect(configuration, &Configuration::sigSoftwaresChanged, this, &ApplicationPeer::financialSoftwaresChanged);
}

int ApplicationPeer::appLang() const
{
    const int lang = m_configuration->appLang();
    qDebug() << "UI appLang read" << lang;
    return lang;
}

void ApplicationPeer::setAppLang(int lang)
{
    // Compared as unsigned, so that -1 (unknown) is refused like 4.
    if (uint(lang) > kLastLang) {
        qCritical() << "UI appLang: value out of range" << lang;
        return;
    }
    qDebug() << "UI appLang written" << lang;
    m_configuration->setAppLang(lang);
}

QString ApplicationPeer::appVersion() const
{
    qDebug() << "UI appVersion read";
    return QCoreApplication::applicationVersion();
}

QString ApplicationPeer::supportLink() const
{
    qDebug() << "UI supportLink read";
    return m_configuration->supportLink();
}

QString ApplicationPeer::ftswStatus() const
{
    qDebug() << "UI ftswStatus read";
    return m_configuration->frontendStatus();
}

void ApplicationPeer::setFtswStatus(const QString& status)
{
    qDebug() << "UI ftswStatus written";
    m_configuration->setFrontendStatus(status);
}

QString ApplicationPeer::financialSoftwares() const
{
    qDebug() << "UI financialSoftwares read";
    return m_configuration->financialSoftwares().join(kLineBreak);
}

QString ApplicationPeer::selectedFinancialSoftware() const
{
    const QString name = m_configuration->selectedSoftware();
    qDebug() << "UI selectedFinancialSoftware read" << name;
    return name;
}

void ApplicationPeer::setSelectedFinancialSoftware(const QString& name)
{
    qDebug() << "UI selectedFinancialSoftware written:" << name;
    m_configuration->setSelectedSoftware(name);
}

QString ApplicationPeer::appUpdateAvailable() const
{
    qDebug() << "UI appUpdateAvailable read";
    return QString();
}

QString ApplicationPeer::preferredFinancialSoftwares() const
{
    const QString names = m_configuration->preferredSoftwares().join(kLineBreak);
    qDebug() << "UI preferredFinancialSoftwares read:" << names;
    return names;
}

// Blank lines are passed on; the configuration drops them after trimming.
void ApplicationPeer::setPreferredFinancialSoftwares(const QString& names)
{
    qDebug() << "UI preferredFinancialSoftwares written:" << names;
    m_configuration->setPreferredSoftwares(names.split(kLineBreak));
}

int ApplicationPeer::hostDefaultLang() const
{
    qDebug() << "UI hostDefaultLang read";
    return m_configuration->hostDefaultLang();
}

// Only web and mail addresses: a page must not make the desktop open local
// files or start other programs through their URL schemes.
void ApplicationPeer::showUrl(const QString& url)
{
    qDebug() << "UI showUrl called";
    const QUrl target(url, QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || !(scheme == "https" || scheme == "http" || scheme == "mailto")) {
        qWarning() << "UI showUrl: address refused:" << url;
        return;
    }
    QDesktopServices::openUrl(target);
}

void ApplicationPeer::closeWindow()
{
    qDebug() << "UI closeWindow called";
    emit sigCloseFrontend();
}

bool ApplicationPeer::checkBtAvailable()
{
    qDebug() << "UI checkBtAvailable called";
    const AppCore* core = AppCore::instance();
    return core && core->isBluetoothAvailable();
}

bool ApplicationPeer::startWithDesktop() const
{
    qDebug() << "UI startWithDesktop read";
    return m_configuration->startWithDesktop();
}

void ApplicationPeer::setStartWithDesktop(bool on)
{
    qDebug() << "UI startWithDesktop written" << on;
    // The page shows what it wrote until told otherwise.
    if (!m_configuration->setStartWithDesktop(on))
        emit otherChanges();
}

QString ApplicationPeer::tlsKeyProblem()
{
    qDebug() << "UI tlsKeyProblem called";
    return m_configuration->tlsKeyProblem();
}

QString ApplicationPeer::storeTlsKey(const QString& hex)
{
    qDebug() << "UI storeTlsKey called";
    QString error;
    return m_configuration->storeTlsKey(hex.toLatin1(), &error) ? QString() : error;
}
