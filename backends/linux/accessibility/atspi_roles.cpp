#include "backends/linux/accessibility/atspi_roles.h"

#include <atspi/atspi.h>

#include <cctype>

namespace tovik {
namespace {

std::optional<std::string> wellKnownName(std::uint32_t role) {
    switch (role) {
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
            return "AXMenuItem";
        case ATSPI_ROLE_STATIC:
            return "AXStaticText";
        case ATSPI_ROLE_APPLICATION:
            return "AXApplication";
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
            return "AXWindow";
        case ATSPI_ROLE_DOCUMENT_WEB:
            return "AXWebArea";
        case ATSPI_ROLE_PANEL:
        case ATSPI_ROLE_SECTION:
        case ATSPI_ROLE_GROUPING:
        case ATSPI_ROLE_LANDMARK:
        case ATSPI_ROLE_FILLER:
            return "AXGroup";
        case ATSPI_ROLE_PUSH_BUTTON:
            return "AXButton";
        case ATSPI_ROLE_IMAGE:
            return "AXImage";
        case ATSPI_ROLE_LINK:
            return "AXLink";
        case ATSPI_ROLE_HEADING:
            return "AXHeading";
        case ATSPI_ROLE_ENTRY:
            return "AXTextField";
        case ATSPI_ROLE_MENU:
            return "AXMenu";
        case ATSPI_ROLE_LIST:
            return "AXList";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> axRoleName(std::uint32_t atspiRole) {
    if (atspiRole == ATSPI_ROLE_INVALID) return std::nullopt;
    if (std::optional<std::string> known = wellKnownName(atspiRole)) return known;
    gchar* atspiName = atspi_role_get_name(static_cast<AtspiRole>(atspiRole));
    std::string name = "AX";
    bool wordStart = true;
    for (const char* c = atspiName != nullptr ? atspiName : ""; *c != '\0'; ++c) {
        const unsigned char letter = static_cast<unsigned char>(*c);
        if (!std::isalnum(letter)) {
            wordStart = true;
            continue;
        }
        name += static_cast<char>(wordStart ? std::toupper(letter) : letter);
        wordStart = false;
    }
    g_free(atspiName);
    if (name == "AX") name = "AXRole" + std::to_string(atspiRole);
    return name;
}

bool isStaticTextRole(std::uint32_t atspiRole) {
    return atspiRole == ATSPI_ROLE_STATIC;
}

bool isWindowRole(std::uint32_t atspiRole) {
    return atspiRole == ATSPI_ROLE_FRAME || atspiRole == ATSPI_ROLE_WINDOW ||
           atspiRole == ATSPI_ROLE_DIALOG;
}

bool isDocumentRole(std::uint32_t atspiRole) {
    return atspiRole == ATSPI_ROLE_DOCUMENT_WEB;
}

}  // namespace tovik
