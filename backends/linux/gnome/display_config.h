#pragma once
#include <optional>
#include <string>

#include "backends/linux/gnome/display_config_reply.h"
#include "backends/linux/wayland/session_bus.h"

namespace tovik {

// The primary monitor's size in logical pixels, asked of Mutter's DisplayConfig
// (GetCurrentState, read by the reply's reader). Absent, with why, when Mutter does not
// answer or names no primary monitor.
std::optional<LogicalSize> primaryMonitorSize(SessionBus& bus, std::string& error);

}  // namespace tovik
