#include "platform/wayland/WaylandSeatKeymap.h"

#include "platform/wayland/WaylandKeymap.h"

#include <QDebug>
#include <QElapsedTimer>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long one exchange with the compositor may take. A compositor answers
// within milliseconds; past this the layout comes from elsewhere instead.
constexpr int kRoundtripTimeoutMs = 500;
// Release arrived with version 3; nothing later is needed.
constexpr uint32_t kSeatVersion = 3;

void ignoreEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void ignoreLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void ignoreKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void ignoreModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void ignoreRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
void ignoreSeatName(void*, wl_seat*, const char*) {}
void ignoreGlobalRemove(void*, wl_registry*, uint32_t) {}

} // namespace

QByteArray readKeymapFile(uint32_t format, int fd, uint32_t size, uint32_t maxBytes)
{
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > maxBytes) {
        close(fd);
        return {};
    }
    // Reading a mapping past the end of its file kills the reader.
    struct stat file = {};
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size < off_t(size)) {
        close(fd);
        return {};
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return {};
    const char* text = static_cast<const char*>(map);
    QByteArray keymap(text, int(strnlen(text, size)));
    munmap(map, size);
    return keymap;
}

// Seats before version 3 know no release; the proxy alone goes then.
void releaseSeatKeyboard(wl_keyboard* keyboard)
{
    if (keyboard && wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(keyboard);
    else if (keyboard)
        wl_keyboard_destroy(keyboard);
}

std::unique_ptr<WaylandSeatKeymap> WaylandSeatKeymap::open(const QByteArray& displayName)
{
    wl_display* display = wl_display_connect(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display)
        return nullptr;
    std::unique_ptr<WaylandSeatKeymap> reader(new WaylandSeatKeymap(display));
    if (!reader->connectToSeat())
        return nullptr;
    return reader;
}

WaylandSeatKeymap::WaylandSeatKeymap(wl_display* display) : m_display(display) {}

WaylandSeatKeymap::~WaylandSeatKeymap()
{
    releaseSeatKeyboard(m_keyboard);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void WaylandSeatKeymap::onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                                 uint32_t version)
{
    auto* self = static_cast<WaylandSeatKeymap*>(data);
    if (self->m_seat || std::strcmp(interface, wl_seat_interface.name) != 0)
        return;
    // The first seat is the user's; a desktop with several is rare.
    self->m_seat =
        static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
    static const wl_seat_listener seatListener = {&WaylandSeatKeymap::onSeatCapabilities, ignoreSeatName};
    wl_seat_add_listener(self->m_seat, &seatListener, self);
}

void WaylandSeatKeymap::onSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    auto* self = static_cast<WaylandSeatKeymap*>(data);
    if (self->m_keyboard || !(capabilities & WL_SEAT_CAPABILITY_KEYBOARD))
        return;
    self->m_keyboard = wl_seat_get_keyboard(seat);
    static const wl_keyboard_listener keyboardListener = {
        &WaylandSeatKeymap::onKeymap, ignoreEnter, ignoreLeave, ignoreKey, ignoreModifiers, ignoreRepeat};
    wl_keyboard_add_listener(self->m_keyboard, &keyboardListener, self);
}

void WaylandSeatKeymap::onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    auto* self = static_cast<WaylandSeatKeymap*>(data);
    const QByteArray text = readKeymapFile(format, fd, size);
    if (text.isEmpty() || text == self->m_text)
        return;
    self->m_text = text;
    self->m_changed = true;
}

// The registry names the seat, the seat says it has a keyboard, the keyboard
// sends its keymap: one roundtrip each. A seat without a keyboard yet (a
// desktop with none plugged in) may get one later.
bool WaylandSeatKeymap::connectToSeat()
{
    m_registry = wl_display_get_registry(m_display);
    static const wl_registry_listener registryListener = {&WaylandSeatKeymap::onGlobal, ignoreGlobalRemove};
    wl_registry_add_listener(m_registry, &registryListener, this);
    if (!roundtrip() || !readKeymap())
        return false;
    if (!m_seat) {
        qDebug() << "Wayland seat: the compositor has no seat";
        return false;
    }
    return true;
}

bool WaylandSeatKeymap::readKeymap()
{
    const bool hadKeyboard = m_keyboard != nullptr;
    if (!roundtrip())
        return false;
    // A keyboard made during that roundtrip gets its keymap in the next.
    return hadKeyboard || !m_keyboard || roundtrip();
}

// A roundtrip that gives up after a while, as the library's own would not.
bool WaylandSeatKeymap::roundtrip()
{
    if (m_failed)
        return false;
    bool done = false;
    wl_callback* callback = wl_display_sync(m_display);
    static const wl_callback_listener callbackListener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &callbackListener, &done);
    QElapsedTimer clock;
    clock.start();
    while (!done) {
        if (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0)
                break;
            continue;
        }
        wl_display_flush(m_display);
        pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
        const int left = kRoundtripTimeoutMs - int(clock.elapsed());
        const int ready = left > 0 ? poll(&fd, 1, left) : 0;
        if (ready < 0 && errno == EINTR) {
            wl_display_cancel_read(m_display);
            continue;
        }
        if (ready <= 0) {
            wl_display_cancel_read(m_display);
            break;
        }
        if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0)
            break;
    }
    wl_callback_destroy(callback);
    if (!done) {
        // A late answer would come in the middle of the next exchange; the
        // connection is not used again.
        qWarning() << "Wayland seat: the compositor does not answer";
        m_failed = true;
    }
    return done;
}

std::unique_ptr<WaylandKeymap> WaylandSeatKeymap::changedKeymap()
{
    if (!readKeymap() || !m_changed)
        return nullptr;
    m_changed = false;
    std::unique_ptr<WaylandKeymap> keymap = WaylandKeymap::fromText(m_text);
    if (!keymap)
        qWarning() << "Wayland seat: the compositor's keymap does not compile," << m_text.size() << "bytes";
    return keymap;
}
