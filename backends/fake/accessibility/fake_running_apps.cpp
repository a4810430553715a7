#include "backends/fake/accessibility/fake_running_apps.h"

namespace tovik {

std::vector<RunningProcess> FakeRunningApps::runningApplications(std::string_view identifier) {
    ++lookups[std::string(identifier)];
    std::vector<RunningProcess> processes;
    for (const FakeApplication& app : tree_.applications) {
        if (app.identifier == identifier) processes.push_back({app.pid, app.terminated});
    }
    return processes;
}

}  // namespace tovik
