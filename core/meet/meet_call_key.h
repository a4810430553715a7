#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The key of the call a Meet page shows, from the page's address: on a host ending in
// meetHostName, the first meeting code ("abc-defg-hij": three, four and three lower-case
// letters) in the percent-decoded path, else the whole path unless it is empty or "/".
// Absent for anything else: text that is not a URL, another host, an empty path. The
// reader starts afresh when the key changes.
std::optional<std::string> meetCallKey(std::string_view documentURL);

}  // namespace tovik
