#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tovik::record::echo {

// Tells whether the microphone hears the reference at all (loudspeakers in a room, not a
// headset) and at which delay. Two signs, 10 ms block by block:
//  - the microphone's loudness contour follows the reference's at some delay (0-300 ms),
//    whatever the room does to its colour. The best delay of the recent contours is the
//    echo's delay.
//  - the canceller takes much away from the microphone while the reference plays, and the
//    contours of the last seconds agree at least weakly. The canceller alone is no proof:
//    its residual suppression also takes 10-40 dB off a voice that nothing echoes (a
//    headset) while the far side is loud; only the contours tell an echo from that.
// Once heard, the echo counts as present for holdBlocks more, so double talk and pauses
// do not switch it off. The delay found is kept while the canceller takes the echo away
// well (speech that repeats itself can match at other delays too); once it no longer does, the
// delay at which the recent contours match best, clearly better than at the old one and
// at two comparisons in a row, takes its place.
class EchoPresence {
  public:
    static constexpr std::size_t historyBlocks = 400;     // 4 s of contours looked at
    static constexpr std::size_t recentBlocks = 60;       // 600 ms for the delay
    static constexpr std::size_t minRecentBlocks = 30;
    static constexpr std::size_t maxLagBlocks = 30;       // delays up to 300 ms
    static constexpr std::size_t minActiveBlocks = 100;   // reference heard for 1 s at least
    static constexpr std::size_t everyBlocks = 10;        // contours compared every 100 ms
    static constexpr std::size_t cancelledBlocks = 30;    // the last 300 ms of reference playing
    static constexpr std::size_t holdBlocks = 3000;       // 30 s
    static constexpr double contourThreshold = 0.6;
    // The whole history's contours at least this alike, over at least agreeActiveBlocks in
    // which the reference played, for the canceller's sign to count: in the lab room they
    // stayed above 0.45 with both sides talking throughout, with a headset below 0.25 (over
    // fewer blocks two unrelated talkers matched up to 0.45 by chance).
    static constexpr double agreeThreshold = 0.35;
    static constexpr std::size_t agreeActiveBlocks = 300;
    static constexpr double recentThreshold = 0.75;
    static constexpr double betterBy = 0.05;
    static constexpr double cancelledThresholdDb = 10.0;
    // Taken away this well, the canceller has the echo's delay right (its residual
    // suppression alone takes less).
    static constexpr double cancelledWellDb = 25.0;

    EchoPresence();

    // One 10 ms block of each: the reference lined up with the microphone, the microphone
    // and what the canceller made of it (all of one length).
    void add(std::span<const float> reference, std::span<const float> microphone,
             std::span<const float> cleaned);

    bool present() const { return present_; }
    // The echo's delay found last, in blocks.
    std::optional<std::size_t> lagBlocks() const { return lag_; }

  private:
    struct Contour {
        double correlation = 0.0;
        std::optional<std::size_t> lag;
        std::size_t active = 0;  // the blocks compared at that lag
        std::array<double, maxLagBlocks + 1> byLag{};  // the correlation at each lag
    };
    Contour compare(std::size_t blocks, std::size_t minActive) const;
    void heard();

    std::vector<float> referenceDb_;  // rings of historyBlocks + maxLagBlocks
    std::vector<float> microphoneDb_;
    std::size_t blocks_ = 0;
    // The microphone's and the cleaned signal's energy in the last blocks in which the
    // reference played, and their sums.
    std::array<double, cancelledBlocks> playedMicrophone_{};
    std::array<double, cancelledBlocks> playedCleaned_{};
    std::size_t played_ = 0;
    double microphoneSum_ = 0.0;
    double cleanedSum_ = 0.0;
    bool cancellingWell_ = false;  // the canceller took the echo away over the last blocks
    bool contoursAgree_ = false;   // the whole history's contours reach agreeThreshold
    std::size_t sinceHeard_ = holdBlocks;
    bool present_ = false;
    std::optional<std::size_t> lag_;
    std::optional<std::size_t> candidate_;  // the delay the recent contours gave last time
};

}  // namespace tovik::record::echo
