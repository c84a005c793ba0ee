#pragma once

#include <QString>

#include <functional>

// A session of the desktop's remote-control service that carries key events:
// opening it may show the user a dialog, so it answers later, never at once.
class RemoteDesktopSession
{
public:
    enum class Outcome : int { Started = 0, Refused = 1, Failed = 2 };
    // Called once per open(), with the outcome and, unless Started, why (for the log).
    using OpenDone = std::function<void(Outcome outcome, const QString& why)>;
    // Called when a session that had started ends, with why (for the log).
    using ClosedHandler = std::function<void(const QString& why)>;

    virtual ~RemoteDesktopSession() = default;

    // Starts opening the session; returns at once. Not called again before
    // `done` has been called.
    virtual void open(OpenDone done) = 0;
    virtual bool isOpen() const = 0;
    // A key of the evdev numbering (an XKB keycode minus 8) goes down or up.
    virtual void sendKeycode(int evdevKeycode, bool down) = 0;
    virtual void setClosedHandler(ClosedHandler handler) = 0;
};
