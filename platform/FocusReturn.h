#pragma once

#include <memory>

// Gives the keyboard focus back to the window that had it before one of ours
// took it: typing a bill chosen in our window must reach the program the
// user was working in, not our window and not nothing.
class FocusReturn
{
public:
    virtual ~FocusReturn() = default;
    // Notes the window that has the focus now.
    virtual void remember() = 0;
    // Focuses the noted window again if it still exists; false when there is
    // none, it has gone, or the desktop does not let programs move the focus
    // (Wayland: there the compositor gives the focus back when our window
    // hides).
    virtual bool restore() = 0;
};

// The implementation for the running desktop; one that does nothing where
// the desktop offers no way.
std::unique_ptr<FocusReturn> createFocusReturn();
