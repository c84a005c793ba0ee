#pragma once

#include "platform/KeyPacer.h"
#include "platform/KeyboardBackend.h"
#include "platform/wayland/SeatKeymapSource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QTimer>

#include <functional>
#include <memory>

class ClipboardWriter;
class RemoteDesktopSession;
class WaylandKeymap;

// Types through the desktop portal's remote-control session (GNOME, KDE).
//
// The portal takes key codes, not characters: each character is typed with
// the keys and modifiers of the user's layout, as the desktop would decode
// them; one the layout lacks goes through the clipboard and a paste, and
// what the user had copied comes back once the pastes are over. The
// layout is the one the compositor gives its seat, asked again at the start
// of each run, as the user may have switched since. The
// session is opened at the first key that needs it and kept for the run of
// the program; the desktop may ask the user first, for as long as the user
// takes. Until the answer, the keys wait in order, and the program goes on
// (the keyboard interface has no way to say "later", and a modal wait would
// freeze the tray and the scanner link for the whole dialog). A refusal drops
// the waiting keys and the rest of that scan; the next scan asks again.
class PortalKeyboardBackend : public QObject, public KeyboardBackend
{
    Q_OBJECT
public:
    enum class Status : int {
        NotAsked = 0, // the desktop will ask at the first key
        Asking = 1,
        Typing = 2,
        Refused = 3, // the user said no, or the desktop could not open the session
        Closed = 4,  // the session ended; the next scan opens another
    };
    using StatusListener = std::function<void(Status status)>;

    // `keymap` serves until `seatKeymap` (optional) tells another.
    PortalKeyboardBackend(std::unique_ptr<RemoteDesktopSession> session, std::unique_ptr<WaylandKeymap> keymap,
                          std::unique_ptr<ClipboardWriter> clipboard,
                          std::unique_ptr<SeatKeymapSource> seatKeymap = nullptr);
    ~PortalKeyboardBackend() override;

    // The system's portal session with the layout of the seat of the
    // compositor on `waylandDisplay` (without one, the system's layout);
    // null when the session bus has no portal that offers keyboard control.
    static std::unique_ptr<PortalKeyboardBackend> open(const QByteArray& waylandDisplay = {});

    quintptr currentLayout() override;
    CharKey keyForChar(char32_t ch, quintptr layout) override;
    int scanCode(int key) override;
    void sendKey(int key, int scanCode, bool down) override;
    void pause(int ms) override;
    bool supportsKeypadCodeEntry() const override { return false; }

    Status status() const { return m_status; }
    void setStatusListener(StatusListener listener) { m_listener = std::move(listener); }

private:
    struct Event
    {
        enum Kind : int { Key = 0, Pause = 1, Paste = 2 } kind = Key;
        int keycode = 0; // XKB keycode
        bool down = false;
        int ms = 0;
        char32_t ch = 0;
    };

    void touch();
    void refreshKeymap();
    void enqueue(const Event& event);
    void onOpened(int outcome, const QString& why);
    void onClosed(const QString& why);
    void drain();
    void sendKeycode(int keycode, bool down);
    void paste(char32_t ch);
    void restoreClipboard();
    void dropQueue(const char* why);
    void setStatus(Status status);

    std::unique_ptr<RemoteDesktopSession> m_session;
    std::unique_ptr<WaylandKeymap> m_keymap;
    std::unique_ptr<ClipboardWriter> m_clipboard;
    std::unique_ptr<SeatKeymapSource> m_seatKeymap;
    QElapsedTimer m_sinceTouch;
    StatusListener m_listener;
    Status m_status = Status::NotAsked;
    QQueue<Event> m_queue;
    bool m_draining = false;
    // After a refusal or a lost session, the rest of the scan is dropped.
    bool m_dropUntilIdle = false;
    bool m_wakeKeyDue = true;
    QTimer m_idle;
    // What the user had copied is held until no paste came for a while.
    bool m_clipboardKept = false;
    QTimer m_clipboardRestore;
    KeyPacer m_pacer;
};
