#pragma once
#include <string>
#include <vector>

#include "core/ax/window_state.h"

namespace tovik {

// An ok report whose reader did not recognise the call layout becomes unknownLayout for
// the same application; every other report is returned unchanged.
StateReport applyLayout(const StateReport& report, bool recognised);

// The reader's speakers when the report is ok, otherwise none.
std::vector<std::string> reportedSpeaking(const StateReport& report,
                                          const std::vector<std::string>& speaking);

}  // namespace tovik
