#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "seams/screen_capture.h"

namespace tovik {

// An application whose windows are never recorded. On macOS the identifier is the
// bundle identifier; on Linux it is the WM_CLASS class name.
struct ExcludedApplication {
    std::string_view identifier;
    std::string_view application;
    std::string_view kind;  // "password manager", "keyring manager", "mail", "messaging"
};

// Every excluded identifier, each compared exactly (case-sensitive, whole string).
std::span<const ExcludedApplication> excludedApplications();

// True when the identifier is absent or names an excluded application.
bool isExcluded(const std::optional<std::string>& bundleIdentifier);

// isExcluded of the window's owning application; a window without one is excluded.
bool isExcludedWindow(const CaptureWindow& window);

}  // namespace tovik
