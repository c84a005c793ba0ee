#pragma once

#include "platform/wayland/SeatKeymapSource.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_keyboard;
struct wl_registry;
struct wl_seat;

// A keymap from the compositor larger than this is not read; the largest
// installed ones are ~100 KB.
constexpr uint32_t kMaxKeymapBytes = 1u << 20;

// The text of a keymap that a compositor hands over as a file: read-only,
// at most `maxBytes`, up to the first zero. Empty when the format is not XKB
// text, the size is out of bounds or the file cannot be mapped. Closes `fd`.
QByteArray readKeymapFile(uint32_t format, int fd, uint32_t size, uint32_t maxBytes = kMaxKeymapBytes);

// Gives a seat's keyboard back to the compositor.
void releaseSeatKeyboard(wl_keyboard* keyboard);

// The keymap of the compositor's seat, read over a connection of its own: the
// desktop sends the keymap of the layout the user picked to every program
// that asks for the keyboard, and sends it again when the user switches.
// Asking costs one roundtrip, which waits a bounded time, so that a stuck
// compositor does not hold up typing.
class WaylandSeatKeymap : public SeatKeymapSource
{
public:
    // Connects to the compositor on `displayName` (empty: $WAYLAND_DISPLAY).
    // Null when there is none, it has no seat, or it does not answer in time.
    static std::unique_ptr<WaylandSeatKeymap> open(const QByteArray& displayName = {});
    ~WaylandSeatKeymap() override;
    WaylandSeatKeymap(const WaylandSeatKeymap&) = delete;
    WaylandSeatKeymap& operator=(const WaylandSeatKeymap&) = delete;

    std::unique_ptr<WaylandKeymap> changedKeymap() override;

private:
    explicit WaylandSeatKeymap(wl_display* display);
    bool connectToSeat();
    bool roundtrip();
    bool readKeymap();

    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void onSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
    static void onKeymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    // The latest keymap text the seat sent, and whether it is yet to be handed out.
    QByteArray m_text;
    bool m_changed = false;
    bool m_failed = false;
};
