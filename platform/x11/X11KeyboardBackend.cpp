#include "platform/x11/X11KeyboardBackend.h"

#include "platform/x11/X11Keysyms.h"

#include <QDebug>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// How long after the last event a run counts as finished. Clients were seen
// to type the wrong character when a spare keycode was cleared 20 ms after
// its use; 50-100 ms was safe, so this leaves a wide margin.
constexpr int kRunEndDelayMs = 400;
// The pause before a spare keycode is bound once keys of the run have gone
// out, or is bound again to another keysym. A program that has not read the
// keymap yet (one just started) reads it at its first key press; a change
// made before it has worked through the keys queued for it was seen never to
// reach it, and the key of the new keysym then typed nothing. Bindings made
// before the run's first key are in the keymap it reads.
constexpr unsigned long kBindSettleMs = 100;
// Keys found for characters are handed out as this offset plus the keycode,
// apart from the virtual keys.
constexpr int kNativeKeyBase = 0x10000;
constexpr int kModifierCount = 8;

// The control characters a script's own text may hold stand for their keys;
// text from a scan never holds them (the interpreter drops them).
unsigned long keysymForChar(char32_t ch)
{
    switch (ch) {
    case '\b':
        return XK_BackSpace;
    case '\t':
        return XK_Tab;
    case '\n':
    case '\r':
        return XK_Return;
    case 0x1b:
        return XK_Escape;
    case 0x7f:
        return XK_Delete;
    default:
        break;
    }
    if (const unsigned long legacy = legacyKeysym(ch))
        return legacy;
    return unicodeKeysym(ch);
}

int bitCount(unsigned mask)
{
    return __builtin_popcount(mask);
}

} // namespace

std::unique_ptr<X11KeyboardBackend> X11KeyboardBackend::open(const char* displayName)
{
    // A connection of our own: the toolkit's connection misses keymap updates.
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        qWarning() << "X11 keyboard: the display has no XTest extension";
        XCloseDisplay(display);
        return nullptr;
    }
    int opcode = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        qWarning() << "X11 keyboard: the display has no XKB extension";
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<X11KeyboardBackend>(new X11KeyboardBackend(display));
}

X11KeyboardBackend::X11KeyboardBackend(Display* display) : m_display(display)
{
    m_runEnd.setSingleShot(true);
    m_runEnd.setInterval(kRunEndDelayMs);
    connect(&m_runEnd, &QTimer::timeout, this, &X11KeyboardBackend::endRun);
}

X11KeyboardBackend::~X11KeyboardBackend()
{
    endRun();
    XCloseDisplay(m_display);
}

void X11KeyboardBackend::beginRun()
{
    if (m_inRun)
        return;
    m_inRun = true;
    m_keysSent = false;
    m_xkb = XkbGetMap(m_display, XkbAllClientInfoMask, XkbUseCoreKbd);
    XkbStateRec state{};
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) == Success) {
        m_group = state.group;
        m_lockWasOn = state.locked_mods & LockMask;
    } else {
        m_group = 0;
        m_lockWasOn = false;
    }
    if (m_lockWasOn)
        XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask, 0);
    readModifiers();
    m_spareKeycodes.clear();
    if (m_xkb) {
        for (int keycode = m_xkb->min_key_code; keycode <= m_xkb->max_key_code; ++keycode) {
            if (XkbKeyNumSyms(m_xkb, keycode) == 0)
                m_spareKeycodes << keycode;
        }
    }
}

void X11KeyboardBackend::endRun()
{
    m_runEnd.stop();
    if (!m_inRun)
        return;
    for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(m_display, it.value(), 1, &none, 1);
    }
    m_bound.clear();
    m_boundOrder.clear();
    if (m_lockWasOn)
        XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask, LockMask);
    m_lockWasOn = false;
    if (m_xkb)
        XkbFreeKeyboard(m_xkb, 0, True);
    m_xkb = nullptr;
    XFlush(m_display);
    m_inRun = false;
}

void X11KeyboardBackend::touch()
{
    beginRun();
    m_runEnd.start();
}

// Which modifier index Alt, the third level and NumLock sit on, and the
// keycodes that press each modifier.
void X11KeyboardBackend::readModifiers()
{
    m_altMask = m_level3Mask = m_numLockMask = 0;
    std::fill(std::begin(m_modifierKeycode), std::end(m_modifierKeycode), 0);
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map)
        return;
    for (int mod = 0; mod < kModifierCount; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const int keycode = map->modifiermap[mod * map->max_keypermod + i];
            if (keycode == 0)
                continue;
            if (m_modifierKeycode[mod] == 0)
                m_modifierKeycode[mod] = keycode;
            // Xlib's own keymap copy goes stale on layout changes: use the run's.
            const KeySym sym =
                m_xkb && XkbKeyNumSyms(m_xkb, keycode) > 0 ? XkbKeySymEntry(m_xkb, keycode, 0, 0) : NoSymbol;
            if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L)
                m_altMask |= 1u << mod;
            else if (sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch)
                m_level3Mask |= 1u << mod;
            else if (sym == XK_Num_Lock)
                m_numLockMask |= 1u << mod;
        }
    }
    XFreeModifiermap(map);
}

quintptr X11KeyboardBackend::currentLayout()
{
    touch();
    return quintptr(m_group);
}

// The modifier bits that select `level` of the key, or -1 when that level
// cannot be reached with the modifiers this backend presses (Lock and NumLock
// are never used: their state would have to be toggled).
int X11KeyboardBackend::levelModifiers(int keycode, int group, int level) const
{
    if (level == 0)
        return 0;
    const XkbKeyTypePtr type = XkbKeyKeyType(m_xkb, keycode, group);
    int best = -1;
    int bestCount = kModifierCount + 1;
    for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& entry = type->map[i];
        const unsigned mask = entry.mods.mask;
        if (!entry.active || entry.level != level || mask == 0)
            continue;
        if (mask & (LockMask | m_numLockMask))
            continue;
        int bits = 0;
        unsigned rest = mask;
        if (rest & ShiftMask) {
            bits |= KeyModifier::Shift;
            rest &= ~ShiftMask;
        }
        if (rest & ControlMask) {
            bits |= KeyModifier::Control;
            rest &= ~ControlMask;
        }
        if (rest & m_altMask) {
            bits |= KeyModifier::Alt;
            rest &= ~m_altMask;
        }
        if (rest & m_level3Mask) {
            bits |= KeyModifier::AltGr;
            rest &= ~m_level3Mask;
        }
        if (rest != 0 || bitCount(mask) >= bestCount)
            continue;
        best = bits;
        bestCount = bitCount(mask);
    }
    return best;
}

KeyboardBackend::CharKey X11KeyboardBackend::keyForChar(char32_t ch, quintptr)
{
    touch();
    const unsigned long keysym = keysymForChar(ch);
    if (keysym == NoSymbol || !m_xkb)
        return {};
    // A layout may carry the character under its Unicode keysym instead.
    const unsigned long unicode = unicodeKeysym(ch);
    if (m_bound.contains(keysym))
        return CharKey{kNativeKeyBase + m_bound.value(keysym), 0};

    CharKey best;
    int bestCount = kModifierCount + 1;
    for (int keycode = m_xkb->min_key_code; keycode <= m_xkb->max_key_code; ++keycode) {
        const int groups = XkbKeyNumGroups(m_xkb, keycode);
        if (groups == 0)
            continue;
        // A group beyond the key's own groups wraps around, as the server does.
        const int group = m_group < groups ? m_group : m_group % groups;
        const int width = XkbKeyGroupWidth(m_xkb, keycode, group);
        for (int level = 0; level < width; ++level) {
            const unsigned long sym = XkbKeySymEntry(m_xkb, keycode, level, group);
            if (sym != keysym && (unicode == NoSymbol || sym != unicode))
                continue;
            const int modifiers = levelModifiers(keycode, group, level);
            if (modifiers < 0 || bitCount(unsigned(modifiers)) >= bestCount)
                continue;
            best = CharKey{kNativeKeyBase + keycode, modifiers};
            bestCount = bitCount(unsigned(modifiers));
        }
    }
    if (best.found())
        return best;
    const int spare = bindSpareKeycode(keysym);
    return spare ? CharKey{kNativeKeyBase + spare, 0} : CharKey{};
}

int X11KeyboardBackend::bindSpareKeycode(unsigned long keysym)
{
    int keycode = 0;
    bool settle = m_keysSent;
    if (m_boundOrder.size() < m_spareKeycodes.size()) {
        keycode = m_spareKeycodes.at(m_boundOrder.size());
    } else if (!m_boundOrder.isEmpty()) {
        // All spare keycodes are taken: reuse the oldest, once the client
        // has surely seen the key events that used it.
        const unsigned long oldest = m_boundOrder.takeFirst();
        keycode = m_bound.take(oldest);
        settle = true;
    } else {
        qWarning() << "X11 keyboard: no spare keycode for keysym" << Qt::hex << keysym;
        return 0;
    }
    if (settle) {
        XSync(m_display, False);
        QThread::msleep(kBindSettleMs);
    }
    // Both shift levels carry the keysym, so a held Shift cannot change it.
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(m_display, keycode, 2, syms, 1);
    XSync(m_display, False);
    m_bound.insert(keysym, keycode);
    m_boundOrder << keysym;
    return keycode;
}

int X11KeyboardBackend::findKeycode(unsigned long keysym) const
{
    if (!m_xkb)
        return 0;
    for (int level = 0; level < 2; ++level) {
        for (int keycode = m_xkb->min_key_code; keycode <= m_xkb->max_key_code; ++keycode) {
            const int groups = XkbKeyNumGroups(m_xkb, keycode);
            for (int group = 0; group < groups; ++group) {
                if (level < XkbKeyGroupWidth(m_xkb, keycode, group) &&
                    XkbKeySymEntry(m_xkb, keycode, level, group) == keysym)
                    return keycode;
            }
        }
    }
    return 0;
}

int X11KeyboardBackend::scanCode(int key)
{
    touch();
    if (key >= kNativeKeyBase)
        return key - kNativeKeyBase;
    // Modifiers are pressed by the keycodes the modifier mapping names, which
    // are the ones the server surely counts as that modifier.
    int keycode = 0;
    if (key == VirtualKey::Shift)
        keycode = m_modifierKeycode[ShiftMapIndex];
    else if (key == VirtualKey::Control)
        keycode = m_modifierKeycode[ControlMapIndex];
    for (int mod = 0; keycode == 0 && mod < kModifierCount; ++mod) {
        const unsigned bit = 1u << mod;
        if ((key == VirtualKey::Alt && (m_altMask & bit)) || (key == VirtualKey::AltGr && (m_level3Mask & bit)))
            keycode = m_modifierKeycode[mod];
    }
    if (keycode == 0) {
        const unsigned long keysym = keysymForVirtualKey(key);
        if (keysym != NoSymbol)
            keycode = findKeycode(keysym);
    }
    return keycode;
}

void X11KeyboardBackend::sendKey(int key, int scanCode, bool down)
{
    touch();
    if (scanCode <= 0 || scanCode > 255) {
        qWarning() << "X11 keyboard: no keycode for key" << key;
        return;
    }
    XTestFakeKeyEvent(m_display, unsigned(scanCode), down ? True : False, CurrentTime);
    XFlush(m_display);
    m_keysSent = true;
}

void X11KeyboardBackend::pause(int ms)
{
    touch();
    XFlush(m_display);
    QThread::msleep(ulong(ms));
    m_runEnd.start();
}
