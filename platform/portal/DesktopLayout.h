#pragma once

#include <memory>

class WaylandKeymap;

// The keyboard layout the desktop applies to keys that come through the
// portal: the system's layout from org.freedesktop.locale1 (X11Layout and
// X11Variant, the first layout of a list), which is what GNOME takes when the
// user has chosen no other; without it, the XKB_DEFAULT_* environment, then
// the library's default. Null when none compiles.
std::unique_ptr<WaylandKeymap> desktopKeymap();
