#pragma once
#include <optional>
#include <string>

#include "backends/linux/wayland/session_bus.h"

namespace tovik {

struct LogicalSize {
    int width = 0;
    int height = 0;
};

// The primary monitor's size in logical pixels, from Mutter's DisplayConfig
// GetCurrentState: the current mode of the primary logical monitor's first monitor,
// divided by the logical monitor's scale, rounded to even. Absent, with why, when Mutter
// does not answer or names no primary monitor.
std::optional<LogicalSize> primaryMonitorSize(SessionBus& bus, std::string& error);
// The same, read from a GetCurrentState reply.
std::optional<LogicalSize> primaryMonitorSize(DBusMessage* reply, std::string& error);

}  // namespace tovik
