#pragma once
#include <cstdint>
#include <optional>

#include "core/ax/window_finder.h"
#include "core/speakers/read_failure_grace.h"
#include "seams/accessibility.h"

namespace tovik {

// Finds the Microsoft Teams window that shows participant tiles. A full search walks every
// window's tree and so runs at most once a second while nothing is remembered; the window
// it found is remembered and re-checked cheaply on later polls, and dropped only after
// three tileless polls in a row, when it leaves the window list, or after failed reads.
class TeamsWindowFinder : public WindowFinder {
  public:
    // Least time between two full searches.
    static constexpr std::int64_t searchIntervalMs = 1000;
    // On this many consecutive tileless polls the remembered window is dropped.
    static constexpr int tilelessPollsBeforeForget = 3;
    // Deepest level below a window that the tile test visits (the window is level 0).
    static constexpr int maxTileDepth = 70;

    explicit TeamsWindowFinder(Accessibility& ax) : ax_(ax) {}

    MeetingApp app() const override { return MeetingApp::teams; }
    std::string_view bundleId() const override { return "com.microsoft.teams2"; }
    std::optional<FoundWindow> find(const AXUIElement& root, std::int64_t nowMs) override;
    // Forgets the window; the time of the last search stays, so a reset never permits an
    // early search.
    void reset() override;

    // Whether a participant tile (a menu item whose lower-cased title holds a tile hint)
    // lies at or below the element, which is `depth` levels below the window. Depth-first
    // in child order, stopping at the first tile; failed reads count as no tile.
    static bool containsTile(Accessibility& ax, const AXUIElement& element, int depth = 0);

  private:
    std::optional<FoundWindow> search(const std::vector<AXUIElement>& list, std::int64_t nowMs);

    Accessibility& ax_;
    std::optional<AXUIElement> remembered_;
    bool rememberedMinimized_ = false;
    int tilelessPolls_ = 0;
    std::optional<std::int64_t> lastSearchMs_;
    ReadFailureGrace grace_;
};

}  // namespace tovik
