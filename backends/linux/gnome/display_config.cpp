#include "backends/linux/gnome/display_config.h"

namespace tovik {

std::optional<LogicalSize> primaryMonitorSize(SessionBus& bus, std::string& error) {
    DbusMessagePtr request(dbus_message_new_method_call(
        "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
        "org.gnome.Mutter.DisplayConfig", "GetCurrentState"));
    DbusMessagePtr reply = bus.call(std::move(request), error);
    if (!reply) return std::nullopt;
    return primaryMonitorSize(reply.get(), error);
}

}  // namespace tovik
