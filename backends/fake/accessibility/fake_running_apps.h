#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backends/fake/accessibility/fake_ax_tree.h"
#include "seams/accessibility.h"

namespace tovik {

// The running-application lookup over the applications of a FakeAXTree, in their order;
// tests quit or restart an application by editing tree.applications.
class FakeRunningApps : public RunningApps {
  public:
    explicit FakeRunningApps(FakeAXTree& tree) : tree_(tree) {}

    std::map<std::string, int, std::less<>> lookups;  // per identifier

    std::vector<RunningProcess> runningApplications(std::string_view identifier) override;

  private:
    FakeAXTree& tree_;
};

}  // namespace tovik
