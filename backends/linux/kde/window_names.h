#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The application's part of a window caption: what follows the last " — ", " – " or
// " - " ("notes.txt — Kate" gives "Kate"); absent when the caption has no such part.
std::optional<std::string> captionApplicationPart(std::string_view caption);

// The name a window's application is shown by: the Name of its desktop file
// (<applicationId>.desktop in the XDG data folders), else the application's part of its
// caption, else the application id itself.
std::string applicationNameOf(const std::string& applicationId, std::string_view caption);

}  // namespace tovik
