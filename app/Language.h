#pragma once

#include <QMetaType>

// The languages the menus, dialogs and web pages speak. The numbers are the
// ones the settings store and the pages carry; Unknown is only what the host's
// locale may answer.
enum class Language : int {
    Unknown = -1,
    German = 0,
    French = 1,
    Italian = 2,
    English = 3,
};
Q_DECLARE_METATYPE(Language)

constexpr int kLanguageCount = 4;

// The row of a table of texts by language: German for any number that names
// no language of ours, as the menus always had it.
constexpr int languageIndex(Language language)
{
    const int number = int(language);
    return number >= 0 && number < kLanguageCount ? number : 0;
}

// A stored or written number as a language, German when it names none.
constexpr Language languageOf(int number)
{
    return Language(languageIndex(Language(number)));
}
