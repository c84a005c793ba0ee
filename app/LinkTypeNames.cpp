/*
 * Keeps the names of the links in one constant table and answers lookups from it, by link type
 * through rowOf or by command-line token. A type without a row gives an empty name, and an
 * unmatched token gives no link.
 */
#include "app/LinkTypeNames.h"

namespace {

constexpr std::array<LinkTypeNames, kLinkTypeRows> kRows = {{
    {LinkType::Usb, "USB", {"USB", "USB", "USB", "USB"}, "USB", ":/images/usb.png"},
    {LinkType::Bluetooth,
     "Bluetooth",
     {"Bluetooth", "Bluetooth", "Bluetooth", "Bluetooth"},
     "BT",
     ":/images/bluetooth.png"},
    {LinkType::Tcp, "WiFi", {"WLAN", "WiFi", "WiFi", "WiFi"}, "TCP", ":/images/wifi.png"},
}};

// The settings' buttons and ConnectionTab::linkButton count on this order.
constexpr bool inNumberOrder()
{
    // Row 0 must hold link number 1. Raising kLinkTypeRows to 4 without adding a row also fails
    // here, as the zero-filled row has type 0, not 4.
    for (int i = 0; i < kLinkTypeRows; ++i) {
        if (int(kRows[i].type) != i + 1)
            return false;
    }
    return true;
}
static_assert(inNumberOrder(), "the rows are in the order of the link numbers");

const LinkTypeNames* rowOf(LinkType type)
{
    for (const LinkTypeNames& row : kRows) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

} // namespace

const std::array<LinkTypeNames, kLinkTypeRows>& linkTypeRows()
{
    return kRows;
}

QString linkName(LinkType type)
{
    const LinkTypeNames* row = rowOf(type);
    return row ? QString::fromLatin1(row->name) : QString();
}

QString userLinkName(LinkType type, Language language)
{
    const LinkTypeNames* row = rowOf(type);
    // Language::Unknown falls back to German, so Tcp then gives "WLAN".
    return row ? QString::fromUtf8(row->userNames[languageIndex(language)]) : QString();
}

std::optional<LinkType> linkTypeOfToken(QStringView token)
{
    for (const LinkTypeNames& row : kRows) {
        if (token == QLatin1String(row.token))
            return row.type;
    }
    return std::nullopt;
}
