#pragma once

#include <QObject>

#include <memory>

class KeyboardBackend;

// The longest pause a script can ask for. A pause blocks the main thread,
// so a configuration file must not be able to freeze the application.
constexpr int kMaxKeyDelayMs = 10000;

// Types the key events of a script run into the focused window: special keys
// by their virtual keys, characters (Unicode code points) by whatever keys and
// modifiers the current layout needs, and pauses. Runs on the main thread; a pause blocks it.
class KeyTransmitter : public QObject
{
    Q_OBJECT
public:
    enum KeyEventKind { KeyPress = 0, KeyRelease = 1, KeyChar = 2, KeyDelay = 3 };
    enum KeyCode {
        Return = 0,
        Tab,
        Home,
        End,
        Insert,
        Delete,
        Backspace,
        PageUp,
        PageDown,
        ControlL,
        ControlR,
        CursorDown,
        CursorUp,
        CursorLeft,
        CursorRight,
        Control,
        Shift,
        Alt,
        F1,
        F12 = F1 + 11,
        Command,
        Escape,
        Enter,
        AltGr
    };

    // Uses the keyboard of the running desktop session.
    explicit KeyTransmitter(QObject* parent = nullptr);
    // Uses `backend`; without one every event is dropped.
    explicit KeyTransmitter(std::unique_ptr<KeyboardBackend> backend, QObject* parent = nullptr);
    ~KeyTransmitter() override;

    KeyboardBackend* backend() const { return m_backend.get(); }

    // The virtual key a key code is sent as, or -1 when it has none.
    static int virtualKeyFor(int keyCode);

public slots:
    void transmitKeyEvent(int kind, int load);

private:
    void sendVirtualKey(int key, bool down);
    void typeChar(int ch);
    void enterCharCode(int ch);

    std::unique_ptr<KeyboardBackend> m_backend;
    bool m_shiftHeld = false;
    bool m_ctrlHeld = false;
    bool m_altHeld = false;
};
