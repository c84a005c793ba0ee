#pragma once

#include <QtGlobal>

#include <memory>

// Virtual keys: the platform-neutral numbers the keystroke transmitter sends.
// They follow the classic PC virtual-key numbering, so a backend for that
// platform passes them through and every other backend maps them to its own
// keys. Keys that a backend finds for characters may lie outside this range
// (see KeyboardBackend::keyForChar).
namespace VirtualKey {
constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int Return = 13;
constexpr int Shift = 16;
constexpr int Control = 17;
constexpr int Alt = 18;
constexpr int Escape = 27;
constexpr int PageUp = 33;
constexpr int PageDown = 34;
constexpr int End = 35;
constexpr int Home = 36;
constexpr int Left = 37;
constexpr int Up = 38;
constexpr int Right = 39;
constexpr int Down = 40;
constexpr int Insert = 45;
constexpr int Delete = 46;
constexpr int Numpad0 = 96; // Numpad0 + d is the keypad digit d
constexpr int F1 = 112;     // F1 + n - 1 is Fn, up to F12
constexpr int ControlLeft = 162;
constexpr int ControlRight = 163;
// The third-level shift some layouts need for characters; never sent for a
// key code of a script.
constexpr int AltGr = 165;
} // namespace VirtualKey

// Modifier bits of a key found for a character.
namespace KeyModifier {
constexpr int Shift = 0x100;
constexpr int Control = 0x200;
constexpr int Alt = 0x400;
constexpr int AltGr = 0x800;
} // namespace KeyModifier

// The keyboard-injection facility of the platform: everything the keystroke
// transmitter needs, and nothing more, so that each platform is one class.
class KeyboardBackend
{
public:
    // A key that produces a character, and the modifiers it needs.
    struct CharKey
    {
        int key = -1; // < 0: no key of the layout produces the character
        int modifiers = 0;
        bool found() const { return key >= 0; }
    };

    virtual ~KeyboardBackend() = default;

    // The keyboard layout in force for the focused window, as an opaque handle.
    virtual quintptr currentLayout() = 0;
    // The key and modifiers that type the Unicode character `ch` on `layout`.
    virtual CharKey keyForChar(char32_t ch, quintptr layout) = 0;
    // The hardware scan code sent along with events of `key`.
    virtual int scanCode(int key) = 0;
    // Injects one key event into the input stream of the focused window.
    virtual void sendKey(int key, int scanCode, bool down) = 0;
    // Blocks the calling thread for `ms` milliseconds, pending input included.
    virtual void pause(int ms) = 0;
    // True when a character without a key can be entered by its code on the
    // numeric keypad while Alt is held. Backends without that facility find a
    // key for such characters in keyForChar instead, if they can.
    virtual bool supportsKeypadCodeEntry() const = 0;
};

// The backend of the running desktop session, or null when no keyboard can be
// reached (no display, no injection support). Each platform build defines it.
std::unique_ptr<KeyboardBackend> createSystemKeyboardBackend();
