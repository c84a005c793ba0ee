#pragma once

struct KeyboardBackendChoice;

// How far this desktop lets the scans be typed, in the few kinds a user can
// act on; the pages word them in the user's language. The numbers are the
// pages'.
enum class TypingProblem : int {
    None = 0,         // keystrokes reach every program (or no choice was made yet)
    XWaylandOnly = 1, // only programs that run under XWayland receive them
    Nothing = 2,      // no way to send keystrokes at all: scans are read, not typed
};

TypingProblem typingProblemOf(const KeyboardBackendChoice& choice);

// The kind of the choice the application's keyboard backend was made by.
TypingProblem systemTypingProblem();
