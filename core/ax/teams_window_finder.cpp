#include "core/ax/teams_window_finder.h"

#include <string>
#include <vector>

#include "core/ax/ax_access.h"
#include "core/speakers/poll_timing.h"
#include "core/speakers/unicode_text.h"
#include "core/teams/teams_labels.h"

namespace tovik {

std::optional<FoundWindow> TeamsWindowFinder::find(const AXUIElement& root, std::int64_t nowMs) {
    std::optional<std::vector<AXUIElement>> list = windows(ax_, root);
    if (!list) {
        if (grace_.failed() && remembered_) return FoundWindow{*remembered_, rememberedMinimized_};
        reset();
        return std::nullopt;
    }
    grace_.succeeded();

    if (remembered_) {
        bool listed = false;
        for (const AXUIElement& window : *list) {
            if (ax_.equal(window, *remembered_)) {
                listed = true;
                break;
            }
        }
        if (listed) {
            if (isMinimized(ax_, *remembered_)) {
                // No tile test on a minimised window: its tree may not be kept up to date.
                tilelessPolls_ = 0;
                rememberedMinimized_ = true;
                return FoundWindow{*remembered_, true};
            }
            rememberedMinimized_ = false;
            if (containsTile(ax_, *remembered_)) {
                tilelessPolls_ = 0;
                return FoundWindow{*remembered_, false};
            }
            // A call layout may show no tiles for a moment: keep the window a little.
            if (++tilelessPolls_ < tilelessPollsBeforeForget) {
                return FoundWindow{*remembered_, false};
            }
        }
    }

    reset();
    return search(*list, nowMs);
}

std::optional<FoundWindow> TeamsWindowFinder::search(const std::vector<AXUIElement>& list,
                                                     std::int64_t nowMs) {
    if (!searchDue(lastSearchMs_, nowMs, searchIntervalMs)) return std::nullopt;
    lastSearchMs_ = nowMs;
    for (const AXUIElement& window : list) {
        if (!isMinimized(ax_, window) && containsTile(ax_, window)) {
            remembered_ = window;
            rememberedMinimized_ = false;
            return FoundWindow{window, false};
        }
    }
    return std::nullopt;
}

void TeamsWindowFinder::reset() {
    remembered_.reset();
    rememberedMinimized_ = false;
    tilelessPolls_ = 0;
    grace_ = ReadFailureGrace();
}

bool TeamsWindowFinder::containsTile(Accessibility& ax, const AXUIElement& element, int depth) {
    if (depth > maxTileDepth) return false;
    if (str(ax, element, "AXRole") == "AXMenuItem") {
        if (std::optional<std::string> itemTitle = str(ax, element, "AXTitle");
            itemTitle && text::isValidUtf8(*itemTitle)) {
            const std::string key = text::matchKey(*itemTitle);
            for (const std::string& hint : teamsTileHints()) {
                if (text::contains(key, hint)) return true;
            }
        }
    }
    for (const AXUIElement& child : kids(ax, element)) {
        if (containsTile(ax, child, depth + 1)) return true;
    }
    return false;
}

}  // namespace tovik
