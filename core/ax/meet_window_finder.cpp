#include "core/ax/meet_window_finder.h"

#include <string_view>
#include <vector>

#include "core/ax/ax_access.h"
#include "core/ax/teams_window_title.h"

namespace tovik {

std::optional<FoundWindow> MeetWindowFinder::find(const AXUIElement& root, std::int64_t) {
    std::optional<std::vector<AXUIElement>> list = windows(ax_, root);
    if (!list) return failedRead();

    std::vector<AXUIElement> candidates;
    bool titleFailed = false;
    for (const AXUIElement& window : *list) {
        TitleRead read = title(ax_, window);
        if (read.outcome == TitleRead::Outcome::failed) titleFailed = true;
        // A Teams web meeting ("Meeting with Ann | Microsoft Teams") also starts with
        // "Meet", but it belongs to the Teams finder.
        if (read.outcome == TitleRead::Outcome::title &&
            std::string_view(read.title).starts_with("Meet") && !marksTeamsWindow(read.title)) {
            candidates.push_back(window);
        }
    }
    // A failed title might have hidden the only meeting window.
    if (candidates.empty() && titleFailed) return failedRead();

    grace_.succeeded();
    std::optional<FoundWindow> answer;
    for (const AXUIElement& candidate : candidates) {
        if (!isMinimized(ax_, candidate)) {
            answer = FoundWindow{candidate, false};
            break;
        }
    }
    if (!answer && !candidates.empty()) answer = FoundWindow{candidates.front(), true};
    lastFound_ = answer;
    return answer;
}

std::optional<FoundWindow> MeetWindowFinder::failedRead() {
    if (grace_.failed()) return lastFound_;
    lastFound_.reset();
    return std::nullopt;
}

void MeetWindowFinder::reset() {
    lastFound_.reset();
    grace_ = ReadFailureGrace();
}

}  // namespace tovik
