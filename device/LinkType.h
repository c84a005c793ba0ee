#pragma once

#include <QMetaType>

// Kinds of link to the scanner. The numbers 0 to 3 are shared by the link's
// signals, the settings store and the web pages; Auto (4) is a selection only.
enum class LinkType : quint8 {
    None = 0,
    Usb = 1,
    Bluetooth = 2,
    Tcp = 3,
    Auto = 4,
};
Q_DECLARE_METATYPE(LinkType)

// A number from a signal, the store or a page as a link the scanner can be
// on: None for every number that names none.
constexpr LinkType connectedLinkOf(int number)
{
    return number >= int(LinkType::Usb) && number <= int(LinkType::Tcp) ? LinkType(number) : LinkType::None;
}
