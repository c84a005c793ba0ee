#pragma once

#include "platform/KeyPacer.h"
#include "platform/KeyboardBackend.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <memory>

struct wl_display;
struct wl_keyboard;
struct wl_registry;
struct wl_seat;
struct xkb_state;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
class WaylandKeymap;

// Types through the virtual-keyboard protocol of wlroots-based compositors.
//
// One virtual keyboard serves the whole life of the backend: a new one loses
// its first keys. Its keymap is the user's layout (the one the seat announces,
// else the XKB_DEFAULT_* environment), so characters are typed with the
// user's keys and modifiers. A character the layout lacks is bound to a spare
// keycode of a keymap uploaded for the rest of the run; the run ends once no
// event has come for a while, and then the user's keymap goes back. The
// keyboard's own state has no Caps Lock, so Caps Lock of the user's keyboard
// cannot invert what is typed, and comes back with the user's next key. Keys
// are paced so that a busy receiving program cannot fall too far behind.
class WaylandKeyboardBackend : public QObject, public KeyboardBackend
{
    Q_OBJECT
public:
    // Connects to the compositor on `displayName` (empty: $WAYLAND_DISPLAY).
    // Null when there is none or it does not offer the protocol.
    static std::unique_ptr<WaylandKeyboardBackend> open(const QByteArray& displayName = {});
    ~WaylandKeyboardBackend() override;

    quintptr currentLayout() override;
    CharKey keyForChar(char32_t ch, quintptr layout) override;
    int scanCode(int key) override;
    void sendKey(int key, int scanCode, bool down) override;
    void pause(int ms) override;
    bool supportsKeypadCodeEntry() const override { return false; }

    // Ends the current run at once: the user's keymap goes back.
    void endRun();

private:
    explicit WaylandKeyboardBackend(wl_display* display);
    bool connectToCompositor();
    void beginRun();
    void touch();
    void readSeatEvents();
    bool upload(WaylandKeymap& keymap);
    WaylandKeymap& activeKeymap() const;
    void sendModifiers();
    bool flush();
    int bindSpareKeycode(char32_t ch);

    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);
    static void onSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
    static void onSeatKeymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size);
    static void onSeatModifiers(void* data, wl_keyboard* keyboard, uint32_t serial, uint32_t depressed,
                                uint32_t latched, uint32_t locked, uint32_t group);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    wl_keyboard* m_seatKeyboard = nullptr;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;

    // The user's layout, and while a run needs spare keycodes, the keymap
    // that adds them (what the keyboard has uploaded is the latter if set).
    std::unique_ptr<WaylandKeymap> m_userKeymap;
    std::unique_ptr<WaylandKeymap> m_runKeymap;
    // A keymap of the user's own keyboard seen on the seat, taken at the next run.
    QByteArray m_seatKeymapText;
    bool m_seatKeymapIsOwn = true;
    int m_group = 0;
    xkb_state* m_state = nullptr;
    QSet<int> m_pressed;
    KeyPacer m_pacer;

    bool m_inRun = false;
    QTimer m_runEnd;
    QHash<int, char32_t> m_bound; // spare keycode -> character, this run
    QVector<int> m_boundOrder;
    bool m_failed = false;
};
