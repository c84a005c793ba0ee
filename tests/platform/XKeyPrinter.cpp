// A bare Xlib client for the typing tests, as terminals, Java and Wine
// programs are: it reads the keyboard mapping through Xlib alone and prints
// what each key press looks up to, so a test sees what such a program gets.
// Prints "ready" once its window has the focus, then the text of every key
// press as UTF-8, unbuffered.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>
#include <cstdio>

int main()
{
    std::setlocale(LC_ALL, "");
    XSetLocaleModifiers("@im=none");
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x-key-printer: no display\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XIM im = XOpenIM(display, nullptr, nullptr, nullptr);
    XIC ic = im ? XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                            XNFocusWindow, window, nullptr)
                : nullptr;
    if (!ic) {
        std::fprintf(stderr, "x-key-printer: no input context (is the locale UTF-8?)\n");
        return 1;
    }
    XMapWindow(display, window);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (XFilterEvent(&event, None))
            continue;
        switch (event.type) {
        case MapNotify:
            // Without a window manager nobody hands out the focus.
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
            std::printf("ready\n");
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case KeyPress: {
            char text[64];
            KeySym keysym = NoSymbol;
            Status status = 0;
            const int n = Xutf8LookupString(ic, &event.xkey, text, sizeof text - 1, &keysym, &status);
            if (n > 0 && (status == XLookupChars || status == XLookupBoth))
                std::fwrite(text, 1, size_t(n), stdout);
            break;
        }
        default:
            break;
        }
    }
}
