#pragma once
#include <string_view>

namespace tovik {

// Text in the title of every browser window that shows the Microsoft Teams web client
// ("Meeting with Ann | Microsoft Teams", "Chat | Microsoft Teams - Chromium"): the page
// title ends in it, and the browser may append its own name after it.
inline constexpr std::string_view teamsWindowTitleMark = "| Microsoft Teams";

// Whether a window's title marks it as a Teams window. Such a window belongs to Teams
// alone, whatever else its title says ("Meeting with …" starts like a Meet title).
constexpr bool marksTeamsWindow(std::string_view title) {
    return title.find(teamsWindowTitleMark) != std::string_view::npos;
}

}  // namespace tovik
