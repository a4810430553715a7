#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backends/linux/accessibility/atspi_tree.h"
#include "seams/accessibility.h"

namespace tovik {

// RunningApps over the applications registered on the accessibility bus, matched through
// linux_application_table.h by their registered name, their program's file name or their
// Flatpak id (/proc), and for a web client by the titles of a browser's windows. A
// process counts as terminated once /proc shows it gone or a zombie. Only applications
// with accessibility can be read, so only those are listed. Same thread as AtspiTree.
class AtspiRunningApps final : public RunningApps {
public:
    explicit AtspiRunningApps(AtspiTree& tree);

    std::vector<RunningProcess> runningApplications(std::string_view identifier) override;

private:
    struct ProcessNames {
        std::string executable;
        std::string flatpakId;
    };
    const ProcessNames& namesOf(std::int32_t processId);

    AtspiTree& tree_;
    std::unordered_map<std::int32_t, ProcessNames> processes_;
};

}  // namespace tovik
