#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tovik {

// "AXRole" of an AT-SPI role: "AXMenuItem" for menu items, "AXStaticText" for static text
// (the role Chromium gives text runs), the usual names for a few common roles ("AXWindow",
// "AXGroup", "AXButton", ...), and for every other role "AX" followed by its AT-SPI name
// in upper camel case ("table cell" is "AXTableCell"). Absent for the invalid role.
std::optional<std::string> axRoleName(std::uint32_t atspiRole);

bool isStaticTextRole(std::uint32_t atspiRole);
// Frames, windows and dialogs: what an application's "AXWindows" lists.
bool isWindowRole(std::uint32_t atspiRole);
bool isDocumentRole(std::uint32_t atspiRole);

}  // namespace tovik
