#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ax/ax_identity.h"
#include "core/meet/meet_call.h"
#include "core/speakers/meeting_reader.h"
#include "seams/accessibility.h"

namespace tovik {

// DOM class of the root element of a Meet participant tile.
inline constexpr std::string_view meetTileClass = "dkjMxf";
// DOM class of the muted-microphone icon inside a tile.
inline constexpr std::string_view meetMutedIconClass = "FTMc0c";

// Reads a Google Meet page in a Chrome window: finds the participant tiles by their DOM
// class, reads each tile's texts and hints, and hands them to the per-call state, which it
// starts afresh when the window or the call (by the page address) changes. A failed read
// never aborts the walk; it leaves the result without a roster.
class MeetReader : public MeetingReader<AXUIElement> {
  public:
    // Deepest level below the window that the tile search visits (the window is level 0).
    static constexpr int windowDepth = 60;
    // Deepest level below a tile root that the tile reading visits (the root is level 0).
    static constexpr int tileDepth = 12;

    explicit MeetReader(Accessibility& ax) : ax_(ax) {}

    ReaderResult read(const AXUIElement& window) override;

  private:
    struct TileScan {
        std::vector<MeetTile> tiles;
        bool readFailed = false;
    };

    struct TileContents {
        std::vector<std::string> texts;  // non-empty static texts in tree order, as read
        bool hasSelfHint = false;
        bool hasMutedIcon = false;
        bool readFailed = false;
    };

    void collectTiles(const AXUIElement& element, int depth, TileScan& scan);
    void readTile(const AXUIElement& element, int depth, TileContents& contents);

    Accessibility& ax_;
    std::optional<AXIdentity> window_;  // the window read last
    std::optional<std::string> callKey_;
    MeetCall call_;
};

}  // namespace tovik
