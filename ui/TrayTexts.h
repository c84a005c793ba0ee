#pragma once

#include <QString>

struct TrayStatus;
enum class TypingProblem : int;

// The tray's own words, by the application's language number (0 German,
// 1 French, 2 Italian, 3 English; any other number is German, as in the menu).
namespace TrayTexts {

// The line under the name in the menu's header.
QString tagLine(int appLang);

// The icon's tool tip: the link and battery, a connection test under way or
// its result with the reason of a failure, and what keeps scans from being
// typed.
QString toolTip(const TrayStatus& status, int appLang);

// Empty when typing reaches every program.
QString typingProblem(TypingProblem problem, int appLang);

} // namespace TrayTexts
