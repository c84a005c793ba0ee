#pragma once

// Kinds of link to the scanner. The numbers 0 to 3 are shared by the link's
// signals, the settings store and the user interface; 4 is a selection only.
enum LinkType : int {
    LinkNone = 0,
    LinkUsb = 1,
    LinkBluetooth = 2,
    LinkTcp = 3,
    LinkAuto = 4,
};
