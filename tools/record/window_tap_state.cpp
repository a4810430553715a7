#include "tools/record/window_tap_state.h"

#include "tools/inspect/window_event_rules.h"

namespace tovik::record {

WindowTapState::Change WindowTapState::addLine(const nlohmann::json& line) {
    if (!line.is_object()) return Change::none;
    const auto found = line.find("event");
    if (found == line.end() || !found->is_string()) return Change::none;
    const std::string event = found->get<std::string>();
    const auto app = line.find("app");
    const std::string appName =
        app != line.end() && app->is_string() ? app->get<std::string>() : "";

    if (event == "capturing" || event == "switched" || event == "resumed") {
        app_ = appName;
        paused_ = false;
        return Change::followed;
    }
    if (event == "paused") {
        app_ = appName;
        paused_ = true;
        return Change::paused;
    }
    const inspect::WindowEventKind* kind = inspect::findWindowEvent(event);
    if (kind && kind->exitStatus) {
        if (*kind->exitStatus == 0) {
            ending_ = event;
            return Change::ended;
        }
        failure_ = line;
        return Change::failed;
    }
    return Change::none;
}

}  // namespace tovik::record
