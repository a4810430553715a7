#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The value of `key` in `group` of an ini-style text (desktop files, .flatpak-info),
// trimmed; absent when the group has no such key or its value is empty.
std::optional<std::string> iniValue(std::string_view text, std::string_view group,
                                    std::string_view key);

// The XDG data folders, most important first: $XDG_DATA_HOME (default ~/.local/share),
// then $XDG_DATA_DIRS (default /usr/local/share and /usr/share).
std::vector<std::string> dataDirectories();

// The Name= of the [Desktop Entry] group of <id>.desktop in the applications folder of
// the first data folder that has one; absent when there is none.
std::optional<std::string> desktopFileName(const std::string& applicationId);

// The Name= of the [Desktop Entry] group of a desktop file's text.
std::optional<std::string> desktopEntryName(std::string_view text);

}  // namespace tovik
