#include "backends/linux/accessibility/atspi_roles.h"

#include <atspi/atspi.h>
#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(AtspiRoles, NamesTheRolesTheReadersCompareAndSpellTheRest) {
    const std::pair<AtspiRole, const char*> cases[] = {
        {ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
        {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem"},
        {ATSPI_ROLE_STATIC, "AXStaticText"},
        {ATSPI_ROLE_SECTION, "AXGroup"},
        {ATSPI_ROLE_FRAME, "AXWindow"},
        {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea"},
        {ATSPI_ROLE_TABLE_CELL, "AXTableCell"},  // from the AT-SPI name "table cell"
        {ATSPI_ROLE_PAGE_TAB_LIST, "AXPageTabList"},
    };
    for (const auto& [role, name] : cases) EXPECT_EQ(axRoleName(role), name) << role;
    EXPECT_EQ(axRoleName(ATSPI_ROLE_INVALID), std::nullopt);
    EXPECT_FALSE(axRoleName(ATSPI_ROLE_LABEL).value_or("").empty());
}

}  // namespace
}  // namespace tovik
