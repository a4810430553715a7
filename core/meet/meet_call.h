#pragma once
#include <optional>
#include <vector>

#include "core/meet/meet_self_tracker.h"
#include "core/meet/meet_tile.h"
#include "core/speakers/reader_result.h"

namespace tovik {

// Whether the speaking class has been seen on some tile of this call: until it has, the
// page's layout is not known to be the one the reader understands.
class SpeakingMarker {
public:
    bool observe(const std::vector<MeetTile>& tiles);
    void reset() { seen_ = false; }

private:
    bool seen_ = false;
};

// Whether a muted-microphone icon has been seen on some tile of this call: until one has,
// the absence of icons proves nothing and every microphone state is unknown.
class MuteIcon {
public:
    void observe(const std::vector<MeetTile>& tiles);
    std::optional<bool> muted(const MeetTile& tile) const;
    void reset() { seen_ = false; }

private:
    bool seen_ = false;
};

// The per-call state of the Meet reader, and the turning of one read's tiles into its
// result. The reader resets it when the window or the call changes.
class MeetCall {
public:
    // complete: the whole window was read without an accessibility failure; only then is
    // there a roster. The per-call state learns from every call, also from one whose
    // layout is not recognised.
    ReaderResult observe(const std::vector<MeetTile>& tiles, bool complete);
    void reset();

private:
    MeetSelfTracker selfTracker_;
    SpeakingMarker marker_;
    MuteIcon mute_;
};

}  // namespace tovik
