#include "backends/linux/accessibility/atspi_roles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovik {
namespace {

// Role numbers are written out: they are the protocol's, and the names are those the
// readers have always been given for them.
TEST(AtspiRoles, NamesTheRolesTheReadersCompareAndSpellTheRest) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {35, "AXMenuItem"},           // menu item
        {8, "AXMenuItem"},            // check menu item
        {45, "AXMenuItem"},           // radio menu item
        {116, "AXStaticText"},        // static
        {85, "AXGroup"},              // section
        {110, "AXGroup"},             // landmark
        {23, "AXWindow"},             // frame
        {16, "AXWindow"},             // dialog
        {95, "AXWebArea"},            // document web
        {43, "AXButton"},             // push button
        {79, "AXTextField"},          // entry
        {75, "AXApplication"},        // application
        {1, "AXAcceleratorLabel"},    // the first role
        {29, "AXLabel"},              // label
        {38, "AXPageTabList"},        // page tab list
        {56, "AXTableCell"},          // table cell
        {59, "AXTearoffMenuItem"},    // tearoff menu item
        {25, "AXHtmlContainer"},      // html container
        {77, "AXEditbar"},            // editbar
        {129, "AXPushButtonMenu"},    // push button menu
        {130, "AXSwitch"},            // switch, the newest role
        {131, "AXRole131"},           // newer than the table
        {0xffffffff, "AXRole4294967295"},
    };
    for (const auto& [role, name] : cases) EXPECT_EQ(axRoleName(role), name) << role;
    EXPECT_EQ(axRoleName(0), std::nullopt);  // invalid
}

TEST(AtspiRoles, EveryKnownRoleHasItsOwnSpelledName) {
    // Apart from the roles mapped to a common name, no two roles share a name and none
    // falls back to its number.
    const std::set<std::string> common = {"AXMenuItem", "AXWindow", "AXGroup"};
    std::set<std::string> seen;
    for (std::uint32_t role = 1; role <= 130; ++role) {
        const std::optional<std::string> name = axRoleName(role);
        ASSERT_TRUE(name.has_value()) << role;
        EXPECT_EQ(name->rfind("AXRole", 0), std::string::npos) << role << " " << *name;
        EXPECT_GT(name->size(), 2u) << role;
        if (common.count(*name) == 0) {
            EXPECT_TRUE(seen.insert(*name).second) << *name;
        }
    }
}

TEST(AtspiRoles, TellsWindowsDocumentsAndStaticText) {
    for (std::uint32_t role = 0; role <= 140; ++role) {
        EXPECT_EQ(isWindowRole(role), role == 16 || role == 23 || role == 69) << role;
        EXPECT_EQ(isDocumentRole(role), role == 95) << role;
        EXPECT_EQ(isStaticTextRole(role), role == 116) << role;
    }
}

}  // namespace
}  // namespace tovik
