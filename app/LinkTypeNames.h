#pragma once

#include "app/Language.h"
#include "device/LinkType.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// How each link a scanner can be on is named: in the log and the English
// messages, to the user in each language, on the command line, and its
// picture in the settings. One row per link in LinkTypeNames.cpp; the web
// pages keep their own copy of the user names (a test compares them).
struct LinkTypeNames
{
    LinkType type;
    const char* name;
    const char* userNames[kLanguageCount];
    const char* token; // -trans=TOKEN
    const char* icon;
};

constexpr int kLinkTypeRows = 3;

// USB, Bluetooth and WiFi, in the order the settings show them.
const std::array<LinkTypeNames, kLinkTypeRows>& linkTypeRows();

// Empty for None and Auto.
QString linkName(LinkType type);
QString userLinkName(LinkType type, Language language);

// The link a command-line token names, case as written.
std::optional<LinkType> linkTypeOfToken(QStringView token);
