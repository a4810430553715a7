#include "core/speakers/layout_verdict.h"

namespace tovik {

StateReport applyLayout(const StateReport& report, bool recognised) {
    if (report.ok() && !recognised) return {report.app, WindowState::unknownLayout};
    return report;
}

std::vector<std::string> reportedSpeaking(const StateReport& report,
                                          const std::vector<std::string>& speaking) {
    if (report.ok()) return speaking;
    return {};
}

}  // namespace tovik
