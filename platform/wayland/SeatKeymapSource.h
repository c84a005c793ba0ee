#pragma once

#include <memory>

class WaylandKeymap;

// Where the keymap comes from that the compositor applies to the keys of its
// seat: what a backend that sends bare key codes has to encode them with.
class SeatKeymapSource
{
public:
    virtual ~SeatKeymapSource() = default;
    // The seat's keymap when it differs from the one this returned last (the
    // first call: when there is one at all); null when it is the same, or
    // when the compositor does not tell within a short wait.
    virtual std::unique_ptr<WaylandKeymap> changedKeymap() = 0;
};
