#pragma once

#include "app/Language.h"

#include <QString>

struct TrayStatus;
enum class TypingProblem : int;

// The tray's own words, in the application's language (German for Unknown,
// as in the menu).
namespace TrayTexts {

// The line under the name in the menu's header.
QString tagLine(Language appLang);

// The icon's tool tip: the link and battery, a connection test under way or
// its result with the reason of a failure, and what keeps scans from being
// typed.
QString toolTip(const TrayStatus& status, Language appLang);

// Empty when typing reaches every program.
QString typingProblem(TypingProblem problem, Language appLang);

} // namespace TrayTexts
