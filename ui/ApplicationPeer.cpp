/*
 * Connects the web pages' properties and calls to the configuration and to a few desktop services.
 * The object keeps no values of its own, so a read asks again each time. A written value first
 * passes pageInt(), pageText() or pageBool(), and the property setters drop it when that check
 * gives nothing. Changes made elsewhere reach the page because signals of the configuration and
 * the keyboard notifier are forwarded as the properties' notify signals. The configuration is not
 * owned and has to outlive this object.
 */
#include "ui/ApplicationPeer.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "platform/LogExcerpt.h"
#include "platform/linux/KeyboardChoiceNotifier.h"
#include "ui/PageValue.h"
#include "ui/TypingProblem.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Lists of software names cross to the page and back as one text with one name per line, so a name
// cannot contain a line break.
const QChar kLineBreak = QLatin1Char('\n');

// Some mail clients attach the local files that a mailto: link names under
// "attach=", "attachment=" and the like.
bool isAttachmentRequest(const QString& encodedName)
{
    // Decoded before the comparison, because a mail client decodes the name as well: "%61ttach"
    // becomes "attach" and is caught. Matching the start also covers "attachment" and longer
    // forms.
    return QUrl::fromPercentEncoding(encodedName.toUtf8()).trimmed().toLower().startsWith(QLatin1String("attach"));
}

QUrl withoutAttachments(QUrl mail)
{
    // Names and values stay encoded, so that what is kept can be joined again unchanged. From
    // "subject=Hi&attach=/tmp/x&body=A%26B" remains "subject=Hi&body=A%26B"; a decoded "&" would
    // split the body in two.
    const QList<QPair<QString, QString>> items = QUrlQuery(mail).queryItems(QUrl::FullyEncoded);
    QStringList kept;
    for (const auto& item : items) {
        if (isAttachmentRequest(item.first))
            qWarning() << "UI showUrl: attachment parameter dropped";
        else
            kept << item.first + QLatin1Char('=') + item.second;
    }
    // An address without attachment parameters keeps its query exactly as it was. When nothing is
    // left, the null string removes the query together with its question mark.
    if (kept.size() != items.size())
        mail.setQuery(kept.isEmpty() ? QString() : kept.join(QLatin1Char('&')), QUrl::StrictMode);
    return mail;
}

} // namespace

ApplicationPeer::ApplicationPeer(Configuration* configuration, QObject* parent)
    : QObject(parent), m_configuration(configuration)
{
    // Signals are connected straight to signals, and Qt ends these connections when this object is
    // destroyed, which matters for the notifier because it is a shared instance.
    connect(configuration, &Configuration::sigAppLangChanged, this, &ApplicationPeer::appLangChanged);
    connect(configuration, &Configuration::sigSoftwaresChanged, this, &ApplicationPeer::financialSoftwaresChanged);
    connect(&KeyboardChoiceNotifier::instance(), &KeyboardChoiceNotifier::changed, this,
            &ApplicationPeer::typingProblemChanged);
}

int ApplicationPeer::appLang() const
{
    const int lang = int(m_configuration->appLang());
    qDebug() << "UI appLang read" << lang;
    return lang;
}

// -1 (unknown) is refused like 4: the page chooses one of the four languages.
void ApplicationPeer::setAppLang(const QVariant& lang)
{
    const std::optional<int> value = pageInt(QJsonValue::fromVariant(lang), Deutsch, English, "appLang");
    if (!value)
        return;
    qDebug() << "UI appLang written" << *value;
    // The plain cast works because AppLang takes its numbers from Language; the range check above
    // has to come first.
    m_configuration->setAppLang(Language(*value));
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

void ApplicationPeer::setFtswStatus(const QVariant& status)
{
    const std::optional<QString> text = pageText(QJsonValue::fromVariant(status), "ftswStatus");
    if (!text)
        return;
    // Unlike the software names, the status text itself is not written to the log.
    qDebug() << "UI ftswStatus written";
    m_configuration->setFrontendStatus(*text);
}

QString ApplicationPeer::financialSoftwares() const
{
    qDebug() << "UI financialSoftwares read";
    return m_configuration->financialSoftwares().join(kLineBreak);
}

QString ApplicationPeer::selectedFinancialSoftware() const
{
    QString name = m_configuration->selectedSoftware();
    qDebug().noquote() << "UI selectedFinancialSoftware read" << logExcerpt(name);
    return name;
}

void ApplicationPeer::setSelectedFinancialSoftware(const QVariant& name)
{
    const std::optional<QString> text = pageText(QJsonValue::fromVariant(name), "selectedFinancialSoftware");
    if (!text)
        return;
    qDebug().noquote() << "UI selectedFinancialSoftware written:" << logExcerpt(*text);
    m_configuration->setSelectedSoftware(*text);
}

QString ApplicationPeer::appUpdateAvailable() const
{
    qDebug() << "UI appUpdateAvailable read";
    return QString();
}

QString ApplicationPeer::preferredFinancialSoftwares() const
{
    QString names = m_configuration->preferredSoftwares().join(kLineBreak);
    qDebug().noquote() << "UI preferredFinancialSoftwares read:" << logExcerpt(names);
    return names;
}

// Blank lines are passed on; the configuration drops them after trimming.
void ApplicationPeer::setPreferredFinancialSoftwares(const QVariant& names)
{
    const std::optional<QString> text = pageText(QJsonValue::fromVariant(names), "preferredFinancialSoftwares");
    if (!text)
        return;
    qDebug().noquote() << "UI preferredFinancialSoftwares written:" << logExcerpt(*text);
    // An empty text splits into a list with one empty entry, not into an empty list. Since blank
    // entries are dropped later, a page can clear its preferences this way.
    m_configuration->setPreferredSoftwares(text->split(kLineBreak));
}

int ApplicationPeer::hostDefaultLang() const
{
    qDebug() << "UI hostDefaultLang read";
    return int(m_configuration->hostDefaultLang());
}

int ApplicationPeer::typingProblem() const
{
    qDebug() << "UI typingProblem read";
    return int(systemTypingProblem());
}

// Only web and mail addresses: a page must not make the desktop open local
// files or start other programs through their URL schemes.
void ApplicationPeer::showUrl(const QJsonValue& url)
{
    qDebug() << "UI showUrl called";
    const std::optional<QString> text = pageText(url, "showUrl");
    if (!text)
        return;
    // Strict parsing makes a malformed address invalid instead of repairing it, so the address
    // that is opened is the one the page gave.
    const QUrl target(*text, QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    // A list of allowed schemes, so unknown ones are refused by default. A bare host name has an
    // empty scheme and is refused too.
    if (!target.isValid() || !(scheme == "https" || scheme == "http" || scheme == "mailto")) {
        qWarning().noquote() << "UI showUrl: address refused:" << logExcerpt(*text);
        return;
    }
    QDesktopServices::openUrl(scheme == "mailto" ? withoutAttachments(target) : target);
}

void ApplicationPeer::closeWindow()
{
    qDebug() << "UI closeWindow called";
    // The peer has no window itself; closing is up to whoever listens to this signal.
    emit sigCloseFrontend();
}

bool ApplicationPeer::checkBtAvailable()
{
    qDebug() << "UI checkBtAvailable called";
    const AppCore* core = AppCore::instance();
    // Without a core object the answer is no, so a page may ask at any time.
    return core && core->isBluetoothAvailable();
}

bool ApplicationPeer::startWithDesktop() const
{
    qDebug() << "UI startWithDesktop read";
    return m_configuration->startWithDesktop();
}

// A successful write emits nothing here. After a failed one otherChanges makes the page read the
// property again, so that it returns to the real state.
void ApplicationPeer::setStartWithDesktop(const QVariant& on)
{
    const std::optional<bool> value = pageBool(QJsonValue::fromVariant(on), "startWithDesktop");
    if (!value)
        return;
    qDebug() << "UI startWithDesktop written" << *value;
    // The page shows what it wrote until told otherwise.
    if (!m_configuration->setStartWithDesktop(*value))
        emit otherChanges();
}

QString ApplicationPeer::tlsKeyProblem()
{
    qDebug() << "UI tlsKeyProblem called";
    return m_configuration->tlsKeyProblem();
}

// Anything but a text is answered like a text that holds no key, so that the
// page shows why and nothing is stored.
QString ApplicationPeer::storeTlsKey(const QJsonValue& hex)
{
    qDebug() << "UI storeTlsKey called";
    // Hidden keeps a refused value out of the log, since it may be a mistyped key.
    const std::optional<QString> text = pageText(hex, "storeTlsKey", PageValueLog::Hidden);
    QString error;
    // The condition is evaluated first, so `error` is already filled when it is returned.
    return m_configuration->storeTlsKey(text ? text->toLatin1() : QByteArray(), &error) ? QString() : error;
}
