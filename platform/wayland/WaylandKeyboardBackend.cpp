#include "platform/wayland/WaylandKeyboardBackend.h"

#include "platform/wayland/WaylandKeymap.h"
#include "platform/wayland/WaylandSeatKeymap.h"
#include "platform/x11/X11Keysyms.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// How long after the last event a run counts as finished; as on X11.
constexpr int kRunEndDelayMs = 400;
// After a keymap upload and its roundtrip, a short pause before the next key:
// keys sent at once after a new keymap went missing with some compositor and
// program pairs, and a keymap is uploaded at most a few times per run.
constexpr unsigned long kKeymapSettleMs = 20;
// The least time between two key events. A compositor drops a program whose
// events it cannot hand over (its buffer to each program holds a few
// kilobytes), so keys must not come faster than a busy program reads them:
// unpaced, a Qt text field that saves its text on every change was dropped
// within 1000 characters. At this pace a program may stall for well over
// 100 ms before its buffer fills.
constexpr qint64 kMinKeyIntervalNs = 1000000;
// How long a full socket may keep a key waiting before the connection counts as dead.
constexpr int kFlushTimeoutMs = 2000;
// Keys found for characters are handed out as this offset plus the keycode,
// apart from the virtual keys.
constexpr int kNativeKeyBase = 0x10000;
// The versions of the seat and keyboard interfaces whose events are handled.
constexpr uint32_t kSeatVersion = 4;

// Key times share one clock per keyboard; its base does not matter.
uint32_t eventTime()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return uint32_t(clock.elapsed());
}

int keymapFile(const QByteArray& text)
{
    const int fd = memfd_create("zettik-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    // The size sent includes the terminating zero, as the keymap format wants.
    const char* data = text.constData();
    size_t left = size_t(text.size()) + 1;
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            close(fd);
            return -1;
        }
        data += written;
        left -= size_t(written);
    }
    return fd;
}

void ignoreEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void ignoreLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void ignoreKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void ignoreRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
void ignoreSeatName(void*, wl_seat*, const char*) {}

} // namespace

std::unique_ptr<WaylandKeyboardBackend> WaylandKeyboardBackend::open(const QByteArray& displayName)
{
    wl_display* display = wl_display_connect(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display)
        return nullptr;
    std::unique_ptr<WaylandKeyboardBackend> backend(new WaylandKeyboardBackend(display));
    if (!backend->connectToCompositor())
        return nullptr;
    return backend;
}

WaylandKeyboardBackend::WaylandKeyboardBackend(wl_display* display) : m_display(display), m_pacer(kMinKeyIntervalNs)
{
    m_runEnd.setSingleShot(true);
    m_runEnd.setInterval(kRunEndDelayMs);
    connect(&m_runEnd, &QTimer::timeout, this, &WaylandKeyboardBackend::endRun);
}

WaylandKeyboardBackend::~WaylandKeyboardBackend()
{
    if (!m_failed && m_keyboard)
        endRun();
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager)
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    releaseSeatKeyboard(m_seatKeyboard);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_state)
        xkb_state_unref(m_state);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void WaylandKeyboardBackend::onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                                      uint32_t version)
{
    auto* self = static_cast<WaylandKeyboardBackend*>(data);
    if (!self->m_manager && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        self->m_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        // The first seat is the user's; a desktop with several is rare.
        self->m_seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
        static const wl_seat_listener seatListener = {&WaylandKeyboardBackend::onSeatCapabilities, ignoreSeatName};
        wl_seat_add_listener(self->m_seat, &seatListener, self);
    }
}

void WaylandKeyboardBackend::onGlobalRemove(void*, wl_registry*, uint32_t) {}

void WaylandKeyboardBackend::onSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    auto* self = static_cast<WaylandKeyboardBackend*>(data);
    if (self->m_seatKeyboard || !(capabilities & WL_SEAT_CAPABILITY_KEYBOARD))
        return;
    // Only to learn the user's keymap and layout group.
    self->m_seatKeyboard = wl_seat_get_keyboard(seat);
    static const wl_keyboard_listener keyboardListener = {
        &WaylandKeyboardBackend::onSeatKeymap,    ignoreEnter, ignoreLeave, ignoreKey,
        &WaylandKeyboardBackend::onSeatModifiers, ignoreRepeat};
    wl_keyboard_add_listener(self->m_seatKeyboard, &keyboardListener, self);
}

void WaylandKeyboardBackend::onSeatKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    auto* self = static_cast<WaylandKeyboardBackend*>(data);
    const QByteArray keymap = readKeymapFile(format, fd, size);
    if (keymap.isEmpty())
        return;
    // The seat passes on whichever keyboard typed last, this one included.
    self->m_seatKeymapIsOwn = WaylandKeymap::isOwnText(keymap);
    if (!self->m_seatKeymapIsOwn)
        self->m_seatKeymapText = keymap;
}

void WaylandKeyboardBackend::onSeatModifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t,
                                             uint32_t group)
{
    auto* self = static_cast<WaylandKeyboardBackend*>(data);
    if (!self->m_seatKeymapIsOwn)
        self->m_group = int(group);
}

bool WaylandKeyboardBackend::connectToCompositor()
{
    m_registry = wl_display_get_registry(m_display);
    static const wl_registry_listener registryListener = {&WaylandKeyboardBackend::onGlobal,
                                                          &WaylandKeyboardBackend::onGlobalRemove};
    wl_registry_add_listener(m_registry, &registryListener, this);
    // The second roundtrip delivers the seat's capabilities and its keymap.
    if (wl_display_roundtrip(m_display) < 0 || wl_display_roundtrip(m_display) < 0)
        return false;
    if (!m_manager || !m_seat) {
        qWarning() << "Wayland keyboard: the compositor offers" << (m_seat ? "no virtual keyboard" : "no seat");
        return false;
    }
    if (!m_seatKeymapText.isEmpty())
        m_userKeymap = WaylandKeymap::fromText(m_seatKeymapText);
    m_seatKeymapText.clear();
    if (!m_userKeymap)
        m_userKeymap = WaylandKeymap::fromNames();
    if (!m_userKeymap) {
        qWarning() << "Wayland keyboard: no keyboard layout compiles";
        return false;
    }
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_seat);
    return upload(*m_userKeymap);
}

WaylandKeymap& WaylandKeyboardBackend::activeKeymap() const
{
    return m_runKeymap ? *m_runKeymap : *m_userKeymap;
}

// Makes `keymap` the keyboard's, with the keys held so far still held.
bool WaylandKeyboardBackend::upload(WaylandKeymap& keymap)
{
    const int fd = keymapFile(keymap.text());
    if (fd < 0) {
        qWarning() << "Wayland keyboard: the keymap cannot be handed over:" << std::strerror(errno);
        return false;
    }
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   uint32_t(keymap.text().size() + 1));
    close(fd);
    if (m_state)
        xkb_state_unref(m_state);
    m_group = m_group < keymap.layoutCount() ? m_group : 0;
    m_state = xkb_state_new(keymap.keymap());
    xkb_state_update_mask(m_state, 0, 0, 0, 0, 0, xkb_layout_index_t(m_group));
    for (int keycode : qAsConst(m_pressed))
        xkb_state_update_key(m_state, xkb_keycode_t(keycode), XKB_KEY_DOWN);
    sendModifiers();
    if (wl_display_roundtrip(m_display) < 0) {
        qWarning() << "Wayland keyboard: the compositor closed the connection";
        m_failed = true;
        return false;
    }
    QThread::msleep(kKeymapSettleMs);
    return true;
}

void WaylandKeyboardBackend::sendModifiers()
{
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE));
}

bool WaylandKeyboardBackend::flush()
{
    while (wl_display_flush(m_display) < 0) {
        pollfd fd{wl_display_get_fd(m_display), POLLOUT, 0};
        if (errno != EAGAIN || poll(&fd, 1, kFlushTimeoutMs) <= 0) {
            qWarning() << "Wayland keyboard: keys cannot be sent, the compositor does not take them";
            m_failed = true;
            return false;
        }
    }
    return true;
}

void WaylandKeyboardBackend::readSeatEvents()
{
    if (wl_display_roundtrip(m_display) < 0) {
        qWarning() << "Wayland keyboard: the compositor closed the connection";
        m_failed = true;
    }
}

// The user may have switched layouts or keyboards since the last run; the
// keyboard's state starts with no modifier locked.
void WaylandKeyboardBackend::beginRun()
{
    if (m_inRun || m_failed)
        return;
    m_inRun = true;
    readSeatEvents();
    if (m_failed)
        return;
    if (!m_seatKeymapText.isEmpty()) {
        if (auto keymap = WaylandKeymap::fromText(m_seatKeymapText)) {
            m_userKeymap = std::move(keymap);
            upload(*m_userKeymap);
        }
        m_seatKeymapText.clear();
    } else {
        sendModifiers();
    }
}

void WaylandKeyboardBackend::endRun()
{
    m_runEnd.stop();
    if (!m_inRun)
        return;
    m_inRun = false;
    if (m_failed)
        return;
    m_bound.clear();
    m_boundOrder.clear();
    if (m_runKeymap) {
        m_runKeymap.reset();
        upload(*m_userKeymap);
    } else {
        flush();
    }
}

void WaylandKeyboardBackend::touch()
{
    beginRun();
    m_runEnd.start();
}

quintptr WaylandKeyboardBackend::currentLayout()
{
    touch();
    return quintptr(m_group);
}

KeyboardBackend::CharKey WaylandKeyboardBackend::keyForChar(char32_t ch, quintptr)
{
    touch();
    if (m_failed)
        return {};
    const WaylandKeymap::Key key = activeKeymap().keyForChar(ch, m_group);
    if (key.found())
        return CharKey{kNativeKeyBase + key.keycode, key.modifiers};
    const int spare = bindSpareKeycode(ch);
    return spare ? CharKey{kNativeKeyBase + spare, 0} : CharKey{};
}

// Binds `ch` to a spare keycode and uploads the keymap with it. A keymap takes
// effect in order with the keys, so reusing the oldest binding needs no pause.
int WaylandKeyboardBackend::bindSpareKeycode(char32_t ch)
{
    const QVector<int>& spare = m_userKeymap->spareKeycodes();
    int keycode = 0;
    if (m_boundOrder.size() < spare.size()) {
        keycode = spare.at(m_boundOrder.size());
    } else if (!m_boundOrder.isEmpty()) {
        keycode = m_boundOrder.takeFirst();
        m_bound.remove(keycode);
    } else {
        qWarning() << "Wayland keyboard: the layout has no spare keycode";
        return 0;
    }
    m_bound.insert(keycode, ch);
    m_boundOrder << keycode;
    std::unique_ptr<WaylandKeymap> keymap = m_userKeymap->withBindings(m_bound);
    if (!keymap) {
        // The character belongs to the scanned slip: the log does not get it.
        qWarning() << "Wayland keyboard: no keymap can carry a character";
        m_bound.remove(keycode);
        m_boundOrder.removeLast();
        return 0;
    }
    m_runKeymap = std::move(keymap);
    if (!upload(*m_runKeymap))
        return 0;
    return m_runKeymap->keyForChar(ch, m_group).found() ? keycode : 0;
}

int WaylandKeyboardBackend::scanCode(int key)
{
    touch();
    if (key >= kNativeKeyBase)
        return key - kNativeKeyBase;
    const unsigned long keysym = keysymForVirtualKey(key);
    return keysym == XKB_KEY_NoSymbol ? 0 : activeKeymap().keycodeForKeysym(unsigned(keysym));
}

void WaylandKeyboardBackend::sendKey(int key, int scanCode, bool down)
{
    touch();
    if (m_failed)
        return;
    if (scanCode < WaylandKeymap::kEvdevOffset) {
        qWarning() << "Wayland keyboard: no keycode for key" << key;
        return;
    }
    m_pacer.waitForNextKey();
    zwp_virtual_keyboard_v1_key(m_keyboard, eventTime(), uint32_t(scanCode - WaylandKeymap::kEvdevOffset),
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (down)
        m_pressed.insert(scanCode);
    else
        m_pressed.remove(scanCode);
    // Compositors differ in whether they derive the modifiers from the keys.
    if (xkb_state_update_key(m_state, xkb_keycode_t(scanCode), down ? XKB_KEY_DOWN : XKB_KEY_UP) != 0)
        sendModifiers();
    flush();
}

void WaylandKeyboardBackend::pause(int ms)
{
    touch();
    if (!m_failed)
        flush();
    QThread::msleep(ulong(ms));
    m_runEnd.start();
}
