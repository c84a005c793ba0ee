#include "output/KeyTransmitter.h"

#include "platform/KeyboardBackend.h"
#include "platform/linux/KeyboardBackendChooser.h"

#include <QDebug>

namespace {

// Virtual key of each script key code, indexed by the code.
constexpr int kVirtualKeys[] = {
    VirtualKey::Return,       VirtualKey::Tab,       VirtualKey::Home,   VirtualKey::End,      VirtualKey::Insert,
    VirtualKey::Delete,       VirtualKey::Backspace, VirtualKey::PageUp, VirtualKey::PageDown, VirtualKey::ControlLeft,
    VirtualKey::ControlRight, VirtualKey::Down,      VirtualKey::Up,     VirtualKey::Left,     VirtualKey::Right,
    VirtualKey::Control,      VirtualKey::Shift,     VirtualKey::Alt,    VirtualKey::F1,       VirtualKey::F1 + 1,
    VirtualKey::F1 + 2,       VirtualKey::F1 + 3,    VirtualKey::F1 + 4, VirtualKey::F1 + 5,   VirtualKey::F1 + 6,
    VirtualKey::F1 + 7,       VirtualKey::F1 + 8,    VirtualKey::F1 + 9, VirtualKey::F1 + 10,  VirtualKey::F1 + 11,
    VirtualKey::Control,      VirtualKey::Escape,    VirtualKey::Return,
};

constexpr int kFirstCodeEntryChar = 255; // from here on no keypad code exists
constexpr int kLastCodePoint = 0x10FFFF;

// Negative values are ruled out before the cast to uint; a surrogate is half of a UTF-16 pair and
// no character on its own.
bool isCodePoint(int ch)
{
    return ch >= 0 && ch <= kLastCodePoint && !QChar::isSurrogate(uint(ch));
}

} // namespace

KeyTransmitter::KeyTransmitter(QObject* parent) : KeyTransmitter(createSystemKeyboardBackend(), parent) {}

// Without a backend every scan would vanish without a trace: the chooser's
// reason goes with the drop (none when the backend was handed in empty).
KeyTransmitter::KeyTransmitter(std::unique_ptr<KeyboardBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
    if (m_backend)
        return;
    const QString reason = systemKeyboardBackendChoice().reason;
    qWarning().noquote() << "KeyTransmitter: keystrokes cannot be injected and are dropped - no keyboard backend"
                         << (reason.isEmpty() ? QStringLiteral("was given") : QStringLiteral("can type: ") + reason);
}

// Defined where KeyboardBackend is a complete type, since unique_ptr has to delete it and the
// header only declares it.
KeyTransmitter::~KeyTransmitter() = default;

int KeyTransmitter::virtualKeyFor(int keyCode)
{
    // The code is the table index, so the table must keep the order of KeyCode: 32 (Enter) gives
    // Return, 33 (AltGr) lies past the end and gives -1.
    if (keyCode < 0 || keyCode >= int(std::size(kVirtualKeys)))
        return -1;
    return kVirtualKeys[keyCode];
}

void KeyTransmitter::transmitKeyEvent(int kind, int load)
{
    if (!m_backend)
        return;
    switch (kind) {
    case KeyPress:
    case KeyRelease: {
        const bool down = kind == KeyPress;
        // ControlR and Command send Ctrl without counting as held: only the
        // codes a script uses to hold a modifier around characters count.
        if (load == ControlL || load == Control)
            m_ctrlHeld = down;
        else if (load == Shift)
            m_shiftHeld = down;
        else if (load == Alt)
            m_altHeld = down;
        const int key = virtualKeyFor(load);
        if (key < 0) {
            qWarning("KeyTransmitter: Unknown key code %d", load);
            return;
        }
        sendVirtualKey(key, down);
        break;
    }
    case KeyChar:
        typeChar(load);
        break;
    case KeyDelay:
        // A load of 60000 pauses for 10000 ms; zero or less does not pause.
        if (load > 0)
            m_backend->pause(qMin(load, kMaxKeyDelayMs));
        break;
    default:
        break;
    }
}

void KeyTransmitter::sendVirtualKey(int key, bool down)
{
    m_backend->sendKey(key, m_backend->scanCode(key), down);
}

void KeyTransmitter::typeChar(int ch)
{
    if (!isCodePoint(ch)) {
        qWarning("KeyTransmitter: character code %d is no Unicode character", ch);
        return;
    }
    // Asked for each character, so a layout switched during a run counts from the next character
    // on.
    const quintptr layout = m_backend->currentLayout();
    const KeyboardBackend::CharKey found = m_backend->keyForChar(char32_t(ch), layout);
    if (found.found()) {
        // A modifier the script already holds is neither pressed nor released here: the release
        // after the character would end the script's own hold, and the characters after it would
        // lose the modifier.
        const bool shift = (found.modifiers & KeyModifier::Shift) && !m_shiftHeld;
        const bool ctrl = (found.modifiers & KeyModifier::Control) && !m_ctrlHeld;
        const bool alt = (found.modifiers & KeyModifier::Alt) && !m_altHeld;
        const bool altGr = found.modifiers & KeyModifier::AltGr;
        if (shift)
            sendVirtualKey(VirtualKey::Shift, true);
        if (ctrl)
            sendVirtualKey(VirtualKey::Control, true);
        if (alt)
            sendVirtualKey(VirtualKey::Alt, true);
        if (altGr)
            sendVirtualKey(VirtualKey::AltGr, true);
        sendVirtualKey(found.key, true);
        sendVirtualKey(found.key, false);
        // Modifiers come up in the reverse order of their presses.
        if (altGr)
            sendVirtualKey(VirtualKey::AltGr, false);
        if (alt)
            sendVirtualKey(VirtualKey::Alt, false);
        if (ctrl)
            sendVirtualKey(VirtualKey::Control, false);
        if (shift)
            sendVirtualKey(VirtualKey::Shift, false);
        return;
    }
    // Held modifiers would alter the keypad digits, and the closing Alt release would end a held
    // Alt, so code entry needs all three up.
    if (m_altHeld || m_ctrlHeld || m_shiftHeld || ch >= kFirstCodeEntryChar || !m_backend->supportsKeypadCodeEntry()) {
        // The character belongs to the scanned slip: the log does not get it.
        qWarning() << "KeyTransmitter: no virtual key for a character; it is left out";
        return;
    }
    enterCharCode(ch);
}

// Alt held while the keypad digits of "0nnn" are typed enters the character
// of that code in the ANSI code page, which is Latin-1 for these codes.
void KeyTransmitter::enterCharCode(int ch)
{
    sendVirtualKey(VirtualKey::Alt, true);
    // For 233 the digits are 0, 2, 3, 3; for 9 they are 0, 0, 0, 9.
    const int digits[] = {0, ch / 100, ch / 10 % 10, ch % 10};
    for (int digit : digits) {
        sendVirtualKey(VirtualKey::Numpad0 + digit, true);
        sendVirtualKey(VirtualKey::Numpad0 + digit, false);
    }
    sendVirtualKey(VirtualKey::Alt, false);
}
