/*
 * Picks how keystrokes reach other programs in the current desktop session. The session decides
 * between a Wayland and an X11 path; each path tries its openers in order of preference and takes
 * the first that returns a backend, along with a reason for the log and a text for the user.
 * createSystemKeyboardBackend() hands the backend to its caller and keeps the rest in
 * g_systemChoice. Later status reports from a portal backend update that stored choice, and
 * KeyboardChoiceNotifier signals once the new values are in place.
 */
#include "platform/linux/KeyboardBackendChooser.h"

#include "platform/LogExcerpt.h"
#include "platform/linux/KeyboardChoiceNotifier.h"
#include "platform/portal/PortalKeyboardBackend.h"
#include "platform/wayland/WaylandKeyboardBackend.h"
#include "platform/x11/X11KeyboardBackend.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

constexpr const char* kWaylandSession = "wayland";
constexpr const char* kX11Session = "x11";

// Written by createSystemKeyboardBackend() and notePortalStatus(), with no lock around it. Its
// backend member stays null, because the backend is moved out before the choice is stored here.
KeyboardBackendChoice g_systemChoice;

using Opener = std::function<std::unique_ptr<KeyboardBackend>(const QByteArray&)>;

// An opener that is not set or a display that is not named counts the same as a desktop that
// offers nothing: the result is null and the caller goes on to its next way of typing.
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

// What the user is to know about typing through the portal: the desktop's
// one question, or that the answer was no. Empty while keys get through.
QString portalText(PortalKeyboardBackend::Status status)
{
    // Asking shares the text of NotAsked, so the hint stays up unchanged while the desktop's
    // question is open.
    switch (status) {
    case PortalKeyboardBackend::Status::NotAsked:
    case PortalKeyboardBackend::Status::Asking:
        return translated("When Zettik types for the first time, the desktop asks whether Zettik may control the "
                          "keyboard. Allow it: Zettik then types your scans into the program you work in.");
    case PortalKeyboardBackend::Status::Refused:
        return translated("The desktop did not let Zettik type: scans are read, but nothing is typed. The next "
                          "scan asks again.");
    case PortalKeyboardBackend::Status::Closed:
        return translated("The desktop ended Zettik's keyboard control. The next scan asks again.");
    case PortalKeyboardBackend::Status::Typing:
        break;
    }
    return {};
}

// Only the system's choice is told; a backend made for another purpose (a
// test, a benchmark) has a choice of its own.
void notePortalStatus(PortalKeyboardBackend::Status status)
{
    // A portal backend can still report after a later choice replaced it with another type; its
    // status must not overwrite the texts of that choice.
    if (g_systemChoice.type != KeyboardBackendType::Portal)
        return;
    const QString text = portalText(status);
    // Both states end typing until the next scan asks again, so both count as refused; their texts
    // still differ.
    const bool refused =
        status == PortalKeyboardBackend::Status::Refused || status == PortalKeyboardBackend::Status::Closed;
    // Signals real changes only. A portal choice starts with the NotAsked text and refused false;
    // the step to Asking gives the same pair and returns here, while Typing empties the text and
    // goes on to the signal.
    if (text == g_systemChoice.userText && refused == g_systemChoice.refused)
        return;
    // Both fields are set before the signal, since its receivers read them through
    // systemKeyboardBackendChoice().
    g_systemChoice.userText = text;
    g_systemChoice.refused = refused;
    emit KeyboardChoiceNotifier::instance().changed();
}

// Leaves refused at its default of false: a fresh choice has had no answer from the desktop yet.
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

// Order of preference: the compositor's virtual keyboard, then the portal, then XTest, which comes
// last because it reaches only part of the programs. An opener is not called once an earlier one
// has succeeded.
KeyboardBackendChoice chooseOnWayland(const KeyboardSession& session, const KeyboardBackendOpeners& openers)
{
    const QString display = logExcerpt(session.waylandDisplay);
    if (auto backend = tryOpen(openers.virtualKeyboard, session.waylandDisplay)) {
        return chosen(KeyboardBackendType::VirtualKeyboard, std::move(backend),
                      "Wayland session, the compositor on " + display + " offers zwp_virtual_keyboard_manager_v1");
    }
    // From here on the virtual keyboard is ruled out. This opening is shared by the reasons of the
    // remaining outcomes, so the log tells an unnamed display from a compositor without the
    // protocol.
    const QString missing = session.waylandDisplay.isEmpty() ? QString("Wayland session without WAYLAND_DISPLAY")
                                                             : "Wayland session, the compositor on " + display +
                                                                   " offers no zwp_virtual_keyboard_manager_v1";
    // The portal is a service of the session bus, not of the display.
    if (auto backend = openers.portal ? openers.portal(session.waylandDisplay) : nullptr) {
        // The user text is there from the start, although nothing was asked yet: the portal
        // backend opens its session only when the first key is queued, and the user should know of
        // the question before that.
        return chosen(KeyboardBackendType::Portal, std::move(backend),
                      missing + "; the desktop portal offers org.freedesktop.portal.RemoteDesktop",
                      portalText(PortalKeyboardBackend::Status::NotAsked));
    }
    if (auto backend = tryOpen(openers.xtest, session.x11Display)) {
        return chosen(KeyboardBackendType::XTest, std::move(backend),
                      missing + ", no desktop portal with RemoteDesktop; XTest on XWayland " +
                          logExcerpt(session.x11Display) + " reaches only programs that run under XWayland",
                      translated("On this desktop Zettik can type only into programs that run under XWayland. "
                                 "Other programs receive no keystrokes."));
    }
    // The type None goes with a null backend, and the user text is filled so that the silence is
    // explained.
    return chosen(KeyboardBackendType::None, nullptr,
                  missing + ", no desktop portal with RemoteDesktop, and no X display with XTest either",
                  translated("Zettik cannot type on this desktop: it offers no way to send keystrokes to other "
                             "programs. Scans are read, but nothing is typed."));
}

// XTest is the one way tried here; the virtual keyboard and portal openers are not called in an
// X11 session, even when they are set.
KeyboardBackendChoice chooseOnX11(const KeyboardSession& session, const KeyboardBackendOpeners& openers)
{
    if (auto backend = tryOpen(openers.xtest, session.x11Display)) {
        return chosen(KeyboardBackendType::XTest, std::move(backend),
                      "X11 session on display " + logExcerpt(session.x11Display));
    }
    // This path also takes sessions that name no display at all, hence the two reasons.
    const QString reason = session.x11Display.isEmpty()
                               ? QString("no X display and no Wayland display")
                               : "the X display " + logExcerpt(session.x11Display) + " cannot be opened or lacks XTest";
    return chosen(KeyboardBackendType::None, nullptr, reason,
                  translated("Zettik cannot type: no desktop that accepts keystrokes was found. "
                             "Scans are read, but nothing is typed."));
}

} // namespace

// A variable that is not set gives an empty array, which the rest of the code reads as "not
// offered".
KeyboardSession KeyboardSession::fromEnvironment()
{
    return {qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY")};
}

// A session that does not say what it is (a terminal over ssh, a service) is
// a Wayland one when a compositor socket is named; an X11 session with
// WAYLAND_DISPLAY set runs a nested compositor, and its programs are X ones.
bool KeyboardSession::isWayland() const
{
    // Lowercased so that a value such as "Wayland" matches too.
    const QByteArray type = sessionType.toLower();
    if (type == kWaylandSession)
        return true;
    // With WAYLAND_DISPLAY set to "wayland-0", a session type of "tty" or an empty one gives true
    // and "x11" gives false. Without a Wayland display, only the type "wayland" gives true.
    return type != kX11Session && !waylandDisplay.isEmpty();
}

KeyboardBackendChoice chooseKeyboardBackend(const KeyboardSession& session, const KeyboardBackendOpeners& openers)
{
    return session.isWayland() ? chooseOnWayland(session, openers) : chooseOnX11(session, openers);
}

// Nothing is connected here: the lambdas run only when the chooser calls them, so a way of typing
// that is not reached costs nothing.
KeyboardBackendOpeners systemKeyboardBackendOpeners()
{
    KeyboardBackendOpeners openers;
    openers.virtualKeyboard = [](const QByteArray& display) -> std::unique_ptr<KeyboardBackend> {
        return WaylandKeyboardBackend::open(display);
    };
    openers.xtest = [](const QByteArray& display) -> std::unique_ptr<KeyboardBackend> {
        return X11KeyboardBackend::open(display.constData());
    };
    openers.portal = [](const QByteArray& display) -> std::unique_ptr<KeyboardBackend> {
        return PortalKeyboardBackend::open(display);
    };
    return openers;
}

// The reference is to the live object, so its content changes with the next choice or portal
// status; copy the texts to keep them.
const KeyboardBackendChoice& systemKeyboardBackendChoice()
{
    return g_systemChoice;
}

const char* keyboardBackendTypeName(KeyboardBackendType type)
{
    // There is no default label, so a compiler that checks enum switches can point out a new type
    // without a name.
    switch (type) {
    case KeyboardBackendType::VirtualKeyboard:
        return "Wayland virtual keyboard";
    case KeyboardBackendType::XTest:
        return "XTest";
    case KeyboardBackendType::Portal:
        return "desktop portal";
    case KeyboardBackendType::None:
        break;
    }
    return "none";
}

std::unique_ptr<KeyboardBackend> createSystemKeyboardBackend()
{
    return createSystemKeyboardBackend(KeyboardSession::fromEnvironment(), systemKeyboardBackendOpeners());
}

std::unique_ptr<KeyboardBackend> createSystemKeyboardBackend(const KeyboardSession& session,
                                                             const KeyboardBackendOpeners& openers)
{
    // Work on a local choice; g_systemChoice keeps the former one until the new one is complete.
    KeyboardBackendChoice choice = chooseKeyboardBackend(session, openers);
    if (choice.backend)
        qDebug().noquote() << "Keyboard: typing through" << keyboardBackendTypeName(choice.type) << "-"
                           << choice.reason;
    else
        qWarning().noquote() << "Keyboard: nothing can be typed -" << choice.reason;
    // The desktop's answer comes later; the tray and the pages ask the choice
    // what to tell the user, and hear when it changes.
    if (auto* portal = dynamic_cast<PortalKeyboardBackend*>(choice.backend.get()))
        portal->setStatusListener(notePortalStatus);
    // Taken out before the choice is stored, which leaves a null pointer behind: the caller is the
    // sole owner. The portal listener has to be set above this line, while choice.backend still
    // points to the backend.
    std::unique_ptr<KeyboardBackend> backend = std::move(choice.backend);
    g_systemChoice = std::move(choice);
    // Sent after the store, so receivers see the new choice. Unlike notePortalStatus(), this
    // signals even when the new choice equals the former one.
    emit KeyboardChoiceNotifier::instance().changed();
    return backend;
}
