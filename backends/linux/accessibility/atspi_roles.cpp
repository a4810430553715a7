#include "backends/linux/accessibility/atspi_roles.h"

#include <array>
#include <cctype>
#include <string_view>

namespace tovik {
namespace {

namespace role = atspi::role;

// The AT-SPI name of every role, by number (the first comment of a line is the number of
// its first name).
constexpr std::array<std::string_view, 131> roleNames = {
    "invalid", "accelerator label", "alert", "animation", "arrow",  // 0
    "calendar", "canvas", "check box", "check menu item", "color chooser",  // 5
    "column header", "combo box", "date editor", "desktop icon", "desktop frame",  // 10
    "dial", "dialog", "directory pane", "drawing area", "file chooser",  // 15
    "filler", "focus traversable", "font chooser", "frame", "glass pane",  // 20
    "html container", "icon", "image", "internal frame", "label",  // 25
    "layered pane", "list", "list item", "menu", "menu bar",  // 30
    "menu item", "option pane", "page tab", "page tab list", "panel",  // 35
    "password text", "popup menu", "progress bar", "push button", "radio button",  // 40
    "radio menu item", "root pane", "row header", "scroll bar", "scroll pane",  // 45
    "separator", "slider", "spin button", "split pane", "status bar",  // 50
    "table", "table cell", "table column header", "table row header", "tearoff menu item",  // 55
    "terminal", "text", "toggle button", "tool bar", "tool tip",  // 60
    "tree", "tree table", "unknown", "viewport", "window",  // 65
    "extended", "header", "footer", "paragraph", "ruler",  // 70
    "application", "autocomplete", "editbar", "embedded", "entry",  // 75
    "chart", "caption", "document frame", "heading", "page",  // 80
    "section", "redundant object", "form", "link", "input method window",  // 85
    "table row", "tree item", "document spreadsheet", "document presentation", "document text",  // 90
    "document web", "document email", "comment", "list box", "grouping",  // 95
    "image map", "notification", "info bar", "level bar", "title bar",  // 100
    "block quote", "audio", "video", "definition", "article",  // 105
    "landmark", "log", "marquee", "math", "rating",  // 110
    "timer", "static", "math fraction", "math root", "subscript",  // 115
    "superscript", "description list", "description term", "description value", "footnote",  // 120
    "content deletion", "content insertion", "mark", "suggestion", "push button menu",  // 125
    "switch",  // 130
};

static_assert(roleNames.back() == "switch");
static_assert(roleNames[role::checkMenuItem] == "check menu item");
static_assert(roleNames[role::toggleButton] == "toggle button");
static_assert(roleNames[role::pushButtonMenu] == "push button menu");
static_assert(roleNames[role::dialog] == "dialog");
static_assert(roleNames[role::filler] == "filler");
static_assert(roleNames[role::frame] == "frame");
static_assert(roleNames[role::image] == "image");
static_assert(roleNames[role::list] == "list");
static_assert(roleNames[role::menu] == "menu");
static_assert(roleNames[role::menuItem] == "menu item");
static_assert(roleNames[role::panel] == "panel");
static_assert(roleNames[role::pushButton] == "push button");
static_assert(roleNames[role::radioMenuItem] == "radio menu item");
static_assert(roleNames[role::window] == "window");
static_assert(roleNames[role::application] == "application");
static_assert(roleNames[role::entry] == "entry");
static_assert(roleNames[role::heading] == "heading");
static_assert(roleNames[role::section] == "section");
static_assert(roleNames[role::link] == "link");
static_assert(roleNames[role::documentWeb] == "document web");
static_assert(roleNames[role::grouping] == "grouping");
static_assert(roleNames[role::landmark] == "landmark");
static_assert(roleNames[role::staticText] == "static");

std::optional<std::string> wellKnownName(std::uint32_t atspiRole) {
    switch (atspiRole) {
        case role::menuItem:
        case role::checkMenuItem:
        case role::radioMenuItem:
            return "AXMenuItem";
        case role::staticText:
            return "AXStaticText";
        case role::application:
            return "AXApplication";
        case role::frame:
        case role::window:
        case role::dialog:
            return "AXWindow";
        case role::documentWeb:
            return "AXWebArea";
        case role::panel:
        case role::section:
        case role::grouping:
        case role::landmark:
        case role::filler:
            return "AXGroup";
        case role::pushButton:
            return "AXButton";
        case role::image:
            return "AXImage";
        case role::link:
            return "AXLink";
        case role::heading:
            return "AXHeading";
        case role::entry:
            return "AXTextField";
        case role::menu:
            return "AXMenu";
        case role::list:
            return "AXList";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> axRoleName(std::uint32_t atspiRole) {
    if (atspiRole == role::invalid) return std::nullopt;
    if (std::optional<std::string> known = wellKnownName(atspiRole)) return known;
    if (atspiRole >= roleNames.size()) return "AXRole" + std::to_string(atspiRole);
    std::string name = "AX";
    bool wordStart = true;
    for (const char c : roleNames[atspiRole]) {
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name;
}

bool isStaticTextRole(std::uint32_t atspiRole) {
    return atspiRole == role::staticText;
}

bool isWindowRole(std::uint32_t atspiRole) {
    return atspiRole == role::frame || atspiRole == role::window || atspiRole == role::dialog;
}

bool isDocumentRole(std::uint32_t atspiRole) {
    return atspiRole == role::documentWeb;
}

bool isLabelledControlRole(std::uint32_t atspiRole) {
    return atspiRole == role::pushButton || atspiRole == role::toggleButton ||
           atspiRole == role::pushButtonMenu || atspiRole == role::menuItem ||
           atspiRole == role::checkMenuItem || atspiRole == role::radioMenuItem;
}

}  // namespace tovik
