/*
 * Keeps one translator filled with Qt's catalogue for the configured language. The constructor
 * loads it once and then again on each language signal; every load first takes the old catalogue
 * out of the application, so at most one is installed.
 */
#include "ui/QtTranslations.h"

#include "app/Configuration.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>

namespace {

const char kCatalogue[] = "qtbase_";

} // namespace

QtTranslations::QtTranslations(Configuration* configuration, QObject* parent)
    : QObject(parent), m_configuration(configuration)
{
    use(m_configuration->appLang());
    connect(m_configuration, &Configuration::sigAppLangChanged, this, [this] { use(m_configuration->appLang()); });
}

QtTranslations::~QtTranslations()
{
    if (m_installed)
        QCoreApplication::removeTranslator(&m_translator);
}

QString QtTranslations::localeName(Language appLang)
{
    switch (appLang) {
    case Language::German:
        return QStringLiteral("de");
    case Language::French:
        return QStringLiteral("fr");
    case Language::Italian:
        return QStringLiteral("it");
    case Language::English:
    case Language::Unknown:
        break;
    }
    return QStringLiteral("en");
}

bool QtTranslations::use(Language appLang)
{
    // Cleared before the load, so that after a failed one the destructor has nothing to remove.
    if (m_installed) {
        QCoreApplication::removeTranslator(&m_translator);
        m_installed = false;
    }
    // German gives "qtbase_de", looked up in the folder where Qt keeps its own catalogues.
    const QString name = QLatin1String(kCatalogue) + localeName(appLang);
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (!m_translator.load(name, folder)) {
        qWarning() << "Qt's texts stay English: no" << name << "in" << folder;
        return false;
    }
    m_installed = QCoreApplication::installTranslator(&m_translator);
    return m_installed;
}
