#pragma once

struct KeyboardBackendChoice;

// How far this desktop lets the scans be typed, in the few kinds a user can
// act on; the pages word them in the user's language. The numbers are the
// pages'.
enum class TypingProblem : int {
    None = 0,         // keystrokes reach every program (or no choice was made yet)
    XWaylandOnly = 1, // only programs that run under XWayland receive them
    Nothing = 2,      // no way to send keystrokes at all: scans are read, not typed
    AsksOnce = 3,     // the desktop asks whether Zettik may type, at the first scan
    Refused = 4,      // the desktop did not let Zettik type; the next scan asks again
};

TypingProblem typingProblemOf(const KeyboardBackendChoice& choice);

// The kind of the choice the application's keyboard backend was made by.
TypingProblem systemTypingProblem();
