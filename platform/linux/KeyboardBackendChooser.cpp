#include "platform/linux/KeyboardBackendChooser.h"

#include "platform/LogExcerpt.h"
#include "platform/wayland/WaylandKeyboardBackend.h"
#include "platform/x11/X11KeyboardBackend.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

constexpr const char* kWaylandSession = "wayland";
constexpr const char* kX11Session = "x11";

KeyboardBackendChoice g_systemChoice;

using Opener = std::function<std::unique_ptr<KeyboardBackend>(const QByteArray&)>;

std::unique_ptr<KeyboardBackend> tryOpen(const Opener& opener, const QByteArray& display)
{
    if (!opener || display.isEmpty())
        return nullptr;
    return opener(display);
}

QString translated(const char* text)
{
    return QCoreApplication::translate("KeyboardBackendChooser", text);
}

KeyboardBackendChoice chosen(KeyboardBackendType type, std::unique_ptr<KeyboardBackend> backend, const QString& reason,
                             const QString& userText = {})
{
    KeyboardBackendChoice choice;
    choice.type = type;
    choice.backend = std::move(backend);
    choice.reason = reason;
    choice.userText = userText;
    return choice;
}

KeyboardBackendChoice chooseOnWayland(const KeyboardSession& session, const KeyboardBackendOpeners& openers)
{
    const QString display = logExcerpt(session.waylandDisplay);
    if (auto backend = tryOpen(openers.virtualKeyboard, session.waylandDisplay)) {
        return chosen(KeyboardBackendType::VirtualKeyboard, std::move(backend),
                      "Wayland session, the compositor on " + display + " offers zwp_virtual_keyboard_manager_v1");
    }
    const QString missing = session.waylandDisplay.isEmpty() ? QString("Wayland session without WAYLAND_DISPLAY")
                                                             : "Wayland session, the compositor on " + display +
                                                                   " offers no zwp_virtual_keyboard_manager_v1";
    if (auto backend = tryOpen(openers.xtest, session.x11Display)) {
        return chosen(KeyboardBackendType::XTest, std::move(backend),
                      missing + "; XTest on XWayland " + logExcerpt(session.x11Display) +
                          " reaches only programs that run under XWayland",
                      translated("On this desktop Zettik can type only into programs that run under XWayland. "
                                 "Other programs receive no keystrokes."));
    }
    return chosen(KeyboardBackendType::None, nullptr, missing + ", and no X display with XTest either",
                  translated("Zettik cannot type on this desktop: it offers no way to send keystrokes to other "
                             "programs. Scans are read, but nothing is typed."));
}

KeyboardBackendChoice chooseOnX11(const KeyboardSession& session, const KeyboardBackendOpeners& openers)
{
    if (auto backend = tryOpen(openers.xtest, session.x11Display)) {
        return chosen(KeyboardBackendType::XTest, std::move(backend),
                      "X11 session on display " + logExcerpt(session.x11Display));
    }
    const QString reason = session.x11Display.isEmpty()
                               ? QString("no X display and no Wayland display")
                               : "the X display " + logExcerpt(session.x11Display) + " cannot be opened or lacks XTest";
    return chosen(KeyboardBackendType::None, nullptr, reason,
                  translated("Zettik cannot type: no desktop that accepts keystrokes was found. "
                             "Scans are read, but nothing is typed."));
}

} // namespace

KeyboardSession KeyboardSession::fromEnvironment()
{
    return {qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY")};
}

// A session that does not say what it is (a terminal over ssh, a service) is
// a Wayland one when a compositor socket is named; an X11 session with
// WAYLAND_DISPLAY set runs a nested compositor, and its programs are X ones.
bool KeyboardSession::isWayland() const
{
    const QByteArray type = sessionType.toLower();
    if (type == kWaylandSession)
        return true;
    return type != kX11Session && !waylandDisplay.isEmpty();
}

KeyboardBackendChoice chooseKeyboardBackend(const KeyboardSession& session, const KeyboardBackendOpeners& openers)
{
    return session.isWayland() ? chooseOnWayland(session, openers) : chooseOnX11(session, openers);
}

KeyboardBackendOpeners systemKeyboardBackendOpeners()
{
    KeyboardBackendOpeners openers;
    openers.virtualKeyboard = [](const QByteArray& display) -> std::unique_ptr<KeyboardBackend> {
        return WaylandKeyboardBackend::open(display);
    };
    openers.xtest = [](const QByteArray& display) -> std::unique_ptr<KeyboardBackend> {
        return X11KeyboardBackend::open(display.constData());
    };
    return openers;
}

const KeyboardBackendChoice& systemKeyboardBackendChoice()
{
    return g_systemChoice;
}

const char* keyboardBackendTypeName(KeyboardBackendType type)
{
    switch (type) {
    case KeyboardBackendType::VirtualKeyboard:
        return "Wayland virtual keyboard";
    case KeyboardBackendType::XTest:
        return "XTest";
    case KeyboardBackendType::None:
        break;
    }
    return "none";
}

std::unique_ptr<KeyboardBackend> createSystemKeyboardBackend()
{
    KeyboardBackendChoice choice =
        chooseKeyboardBackend(KeyboardSession::fromEnvironment(), systemKeyboardBackendOpeners());
    if (choice.backend)
        qDebug().noquote() << "Keyboard: typing through" << keyboardBackendTypeName(choice.type) << "-"
                           << choice.reason;
    else
        qWarning().noquote() << "Keyboard: nothing can be typed -" << choice.reason;
    std::unique_ptr<KeyboardBackend> backend = std::move(choice.backend);
    g_systemChoice = std::move(choice);
    return backend;
}
