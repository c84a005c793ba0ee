#pragma once

#include "app/Language.h"

#include <QObject>
#include <QTranslator>

class Configuration;

// Qt's own texts (the OK and Cancel of dialog buttons, the file dialog, the
// context menus of text fields) in the user's language, as the settings hold
// it, and again whenever the user picks another language.
class QtTranslations : public QObject
{
    Q_OBJECT

public:
    QtTranslations(Configuration* configuration, QObject* parent = nullptr);
    ~QtTranslations() override;

    // The translation file's locale name; English for Unknown.
    static QString localeName(Language appLang);

    // Loads and installs the texts for `appLang`; false when Qt has none for it
    // (English, Qt's own language, needs none).
    bool use(Language appLang);

private:
    Configuration* m_configuration;
    QTranslator m_translator;
    bool m_installed = false;
};
