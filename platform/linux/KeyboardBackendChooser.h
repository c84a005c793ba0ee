#pragma once

#include "platform/KeyboardBackend.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The ways of typing this platform knows, in the order they are preferred.
// The numbers are fixed; the order of preference is the chooser's.
enum class KeyboardBackendType : int { None = 0, VirtualKeyboard = 1, XTest = 2, Portal = 3 };

// The desktop session as its environment describes it. The session decides,
// not the toolkit's platform plugin: a Qt 5 program on a Wayland desktop often
// runs under XWayland itself, and XTest from there reaches only the programs
// that run under XWayland too.
struct KeyboardSession
{
    QByteArray sessionType;    // XDG_SESSION_TYPE: "wayland", "x11", "tty" or empty
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray x11Display;     // DISPLAY

    static KeyboardSession fromEnvironment();
    bool isWayland() const;
};

// Each opener connects to what its backend needs on the given display and
// returns null when the desktop does not offer it.
struct KeyboardBackendOpeners
{
    std::function<std::unique_ptr<KeyboardBackend>(const QByteArray& display)> virtualKeyboard;
    std::function<std::unique_ptr<KeyboardBackend>(const QByteArray& display)> xtest;
    // The desktop portal lives on the session bus; it gets the Wayland display.
    std::function<std::unique_ptr<KeyboardBackend>(const QByteArray& display)> portal;
};

struct KeyboardBackendChoice
{
    KeyboardBackendType type = KeyboardBackendType::None;
    // Why this backend, for the log (English, like every log line).
    QString reason;
    // For the tray and the settings, translated; empty when keystrokes reach
    // every program of the desktop.
    QString userText;
    // The desktop asked and the user did not allow typing (or the session
    // ended); the next scan asks again.
    bool refused = false;
    std::unique_ptr<KeyboardBackend> backend;
};

// Opens the first backend that can type in `session`; asks only the openers
// whose kind of display the session has.
KeyboardBackendChoice chooseKeyboardBackend(const KeyboardSession& session, const KeyboardBackendOpeners& openers);

// The openers of the backends built into this program.
KeyboardBackendOpeners systemKeyboardBackendOpeners();

// The type and texts of the choice createSystemKeyboardBackend() made (its
// backend is handed out, not kept here); type None before that call.
const KeyboardBackendChoice& systemKeyboardBackendChoice();

const char* keyboardBackendTypeName(KeyboardBackendType type);

// Makes the system's choice in `session` with `openers` and hands out its
// backend; KeyboardChoiceNotifier tells of it, and of the desktop's answers.
std::unique_ptr<KeyboardBackend> createSystemKeyboardBackend(const KeyboardSession& session,
                                                             const KeyboardBackendOpeners& openers);
