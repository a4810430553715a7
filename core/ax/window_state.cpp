#include "core/ax/window_state.h"

#include <array>
#include <utility>

namespace tovik {
namespace {

constexpr std::array<std::pair<MeetingApp, std::string_view>, 2> appNames{{
    {MeetingApp::teams, "teams"},
    {MeetingApp::meet, "meet"},
}};

constexpr std::array<std::pair<WindowState, std::string_view>, 6> stateNames{{
    {WindowState::ok, "ok"},
    {WindowState::minimized, "minimized"},
    {WindowState::closed, "closed"},
    {WindowState::noMeeting, "no-meeting"},
    {WindowState::noAccess, "no-access"},
    {WindowState::unknownLayout, "unknown-layout"},
}};

template <typename Value, std::size_t Size>
std::string_view nameOf(const std::array<std::pair<Value, std::string_view>, Size>& names,
                        Value value) {
    for (const auto& [candidate, name] : names) {
        if (candidate == value) return name;
    }
    return {};
}

template <typename Value, std::size_t Size>
std::optional<Value> valueNamed(const std::array<std::pair<Value, std::string_view>, Size>& names,
                                std::string_view text) {
    for (const auto& [value, name] : names) {
        if (name == text) return value;
    }
    return std::nullopt;
}

}  // namespace

std::string_view textValue(MeetingApp app) { return nameOf(appNames, app); }
std::string_view textValue(WindowState state) { return nameOf(stateNames, state); }

std::optional<MeetingApp> meetingAppFromText(std::string_view text) {
    return valueNamed(appNames, text);
}

std::optional<WindowState> windowStateFromText(std::string_view text) {
    return valueNamed(stateNames, text);
}

}  // namespace tovik
