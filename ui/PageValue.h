#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// A page may send any JSON value for any property or argument. These accept
// a value only in the type and range the application works with and log the
// refusal otherwise: a converted value ("abc" as 0, true as 1, 2.7 as 2) would
// be stored as if the user had chosen it.

// Longer texts are refused: the settings store and the log are bounded, and
// no name, address or status the pages use comes near this.
constexpr int kMaxPageTextChars = 4096;

// Whether a refused value may be shown in the log (never a password or key).
enum class PageValueLog { Shown, Hidden };

// An integral JSON number from `min` to `max`.
std::optional<int> pageInt(const QJsonValue& value, int min, int max, const char* name);
std::optional<bool> pageBool(const QJsonValue& value, const char* name);
// A JSON string of at most kMaxPageTextChars characters.
std::optional<QString> pageText(const QJsonValue& value, const char* name, PageValueLog shown = PageValueLog::Shown);
