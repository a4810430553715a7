#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tovik::record {

// Mixes two audio tracks that are placed on one sample timeline (what the computer played
// and the cleaned microphone) into a third (the whole meeting). Each side is handed the
// same samples and silences its own track gets, in order; a mixed sample is given out once
// both sides have reached it, or once one side runs more than maxLeadSamples ahead of the
// other (a stalled or gone side counts as silence there, and what it brings later for that
// stretch is left out of the mix), so the mix keeps at most that much in memory.
class TrackMix {
  public:
    static constexpr std::int64_t maxLeadSamples = 48'000;  // 1 s
    enum Side { first = 0, second = 1 };

    void add(Side side, std::span<const float> samples);
    void addSilence(Side side, std::int64_t count);

    // Appends the mixed samples ready now to out.
    void take(std::vector<float>& out);
    // Appends everything either side has brought, the missing parts as silence.
    void finish(std::vector<float>& out);

    std::int64_t mixedSamples() const { return mixed_; }

  private:
    void mixUpTo(std::int64_t end, std::vector<float>& out);
    void dropBefore(Side side, std::int64_t position);

    std::deque<float> pending_[2];
    std::int64_t end_[2] = {0, 0};  // where each side's samples end on the timeline
    std::int64_t mixed_ = 0;
};

}  // namespace tovik::record
