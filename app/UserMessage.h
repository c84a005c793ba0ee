#pragma once

// The kinds of message the core has for the user (AppCore::sigShowMessage);
// the signal carries the number, which the tray and the log read.
enum class UserMessage : int {
    Information = 0,
    Warning = 1,
    Error = 2,
};
