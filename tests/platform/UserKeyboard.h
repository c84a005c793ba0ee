/*
 * Connects to a compositor as a separate Wayland client, uploads an XKB keymap for the given
 * layout and sends key events under it. open has to succeed before tap is called, since it creates
 * the proxies that tap sends through. Both end in a roundtrip, so the compositor has handled their
 * requests by the time they return true.
 */
#pragma once

// A keyboard of the user's own on a Wayland compositor, played by a second
// virtual keyboard with a keymap that is not the application's.

#include "platform/wayland/WaylandKeymap.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

class UserKeyboard
{
public:
    static constexpr uint32_t kCapsLockEvdev = 58;

    UserKeyboard() = default;
    UserKeyboard(const UserKeyboard&) = delete;
    UserKeyboard& operator=(const UserKeyboard&) = delete;
    ~UserKeyboard()
    {
        // open can stop at any step and leave the later pointers null, so each one is checked by
        // itself.
        if (m_keyboard)
            zwp_virtual_keyboard_v1_destroy(m_keyboard);
        if (m_manager)
            zwp_virtual_keyboard_manager_v1_destroy(m_manager);
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_display) {
            // Flushes the destroy requests queued above and waits until the compositor has handled
            // them, before the connection goes away.
            wl_display_roundtrip(m_display);
            wl_display_disconnect(m_display);
        }
    }

    bool open(const QByteArray& socket, const QByteArray& layout)
    {
        m_display = wl_display_connect(socket.constData());
        if (!m_display)
            return false;
        m_registry = wl_display_get_registry(m_display);
        // Static because libwayland keeps a pointer to the listener, not a copy. The callbacks run
        // inside the roundtrip below, so seat and manager can be tested only after it.
        static const wl_registry_listener listener = {
            [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
                auto* self = static_cast<UserKeyboard*>(data);
                if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
                    self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
                else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
                    self->m_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(m_registry, &listener, this);
        std::unique_ptr<WaylandKeymap> keymap = WaylandKeymap::fromNames(layout);
        if (wl_display_roundtrip(m_display) < 0 || !m_seat || !m_manager || !keymap)
            return false;
        // Not the application's own keymap: the name of a user's keyboard.
        QByteArray text = keymap->text();
        text.replace("zettik-virtual-keyboard", "evdev+aliases(qwertz)");
        m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_seat);
        // The size sent counts the terminating zero, which QByteArray keeps behind its data.
        const int fd = memfd_create("user-keymap", MFD_CLOEXEC);
        if (fd < 0 || write(fd, text.constData(), size_t(text.size()) + 1) != text.size() + 1)
            return false;
        // libwayland duplicates the descriptor while queueing the request, so ours can be closed
        // at once.
        zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(text.size() + 1));
        close(fd);
        return wl_display_roundtrip(m_display) >= 0;
    }

    // Takes an evdev code, without the offset of 8 that XKB keycodes carry; 0 and 1 are the event
    // times in milliseconds.
    bool tap(uint32_t evdevKey)
    {
        zwp_virtual_keyboard_v1_key(m_keyboard, 0, evdevKey, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(m_keyboard, 1, evdevKey, WL_KEYBOARD_KEY_STATE_RELEASED);
        return wl_display_roundtrip(m_display) >= 0;
    }

private:
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
};
