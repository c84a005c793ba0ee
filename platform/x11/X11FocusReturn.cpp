#include "platform/FocusReturn.h"

#include <QByteArray>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A window that went away between remember() and restore() must not end the
// program through Xlib's default error handler.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

class X11FocusReturn : public FocusReturn
{
public:
    explicit X11FocusReturn(Display* display) : m_display(display) {}
    ~X11FocusReturn() override { XCloseDisplay(m_display); }

    void remember() override
    {
        int revert = 0;
        XGetInputFocus(m_display, &m_window, &revert);
        if (m_window == PointerRoot)
            m_window = None;
    }

    bool restore() override
    {
        if (m_window == None)
            return false;
        const auto previous = XSetErrorHandler(ignoreErrors);
        XWindowAttributes attributes;
        const bool exists = XGetWindowAttributes(m_display, m_window, &attributes) != 0;
        if (exists && attributes.map_state == IsViewable) {
            // A window manager moves the focus when asked the standard way;
            // without one, the server does it directly.
            activate();
            XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        }
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return exists;
    }

private:
    void activate()
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: the user asked for it
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    }

    Display* m_display;
    Window m_window = None;
};

class NoFocusReturn : public FocusReturn
{
public:
    void remember() override {}
    bool restore() override { return false; }
};

} // namespace

std::unique_ptr<FocusReturn> createFocusReturn()
{
    // A Wayland session decides the focus itself, even for our XWayland windows.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return std::make_unique<NoFocusReturn>();
    const QByteArray displayName = qgetenv("DISPLAY");
    Display* display = displayName.isEmpty() ? nullptr : XOpenDisplay(displayName.constData());
    if (!display)
        return std::make_unique<NoFocusReturn>();
    return std::make_unique<X11FocusReturn>(display);
}
