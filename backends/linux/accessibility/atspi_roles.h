#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tovik {

// Role numbers of AT-SPI (what org.a11y.atspi.Accessible.GetRole returns): one public
// enumeration whose numbers never change, new roles being appended. Only the roles this
// backend tells apart by number are named here (axRoleName knows them all).
namespace atspi::role {
inline constexpr std::uint32_t invalid = 0;
inline constexpr std::uint32_t checkMenuItem = 8;
inline constexpr std::uint32_t dialog = 16;
inline constexpr std::uint32_t filler = 20;
inline constexpr std::uint32_t frame = 23;
inline constexpr std::uint32_t image = 27;
inline constexpr std::uint32_t internalFrame = 28;
inline constexpr std::uint32_t list = 31;
inline constexpr std::uint32_t menu = 33;
inline constexpr std::uint32_t menuItem = 35;
inline constexpr std::uint32_t panel = 39;
inline constexpr std::uint32_t pushButton = 43;
inline constexpr std::uint32_t radioMenuItem = 45;
inline constexpr std::uint32_t toggleButton = 62;
inline constexpr std::uint32_t window = 69;
inline constexpr std::uint32_t application = 75;
inline constexpr std::uint32_t entry = 79;
inline constexpr std::uint32_t heading = 83;
inline constexpr std::uint32_t section = 85;
inline constexpr std::uint32_t link = 88;
inline constexpr std::uint32_t documentWeb = 95;
inline constexpr std::uint32_t grouping = 99;
inline constexpr std::uint32_t landmark = 110;
inline constexpr std::uint32_t staticText = 116;  // "static": text runs of web pages
inline constexpr std::uint32_t pushButtonMenu = 129;
}  // namespace atspi::role

// "AXRole" of an AT-SPI role: "AXMenuItem" for menu items, "AXStaticText" for static text
// (the role Chromium gives text runs), the usual names for a few common roles ("AXWindow",
// "AXGroup", "AXButton", ...), for every other role "AX" followed by its AT-SPI name in
// upper camel case ("table cell" is "AXTableCell"), and "AXRole" with the number for a
// role newer than this table. Absent for the invalid role.
std::optional<std::string> axRoleName(std::uint32_t atspiRole);

bool isStaticTextRole(std::uint32_t atspiRole);
// Frames, windows and dialogs: what an application's "AXWindows" lists.
bool isWindowRole(std::uint32_t atspiRole);
bool isDocumentRole(std::uint32_t atspiRole);
// Buttons and menu items: controls whose text is their name, with no text children.
bool isLabelledControlRole(std::uint32_t atspiRole);

}  // namespace tovik
