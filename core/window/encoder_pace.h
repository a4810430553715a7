#pragma once
#include <cstdint>
#include <optional>

namespace tovik {

// How much the encoder spends on a picture, and on how many cores. From the text-friendly
// settings the encoder first tries a cheaper motion search; whether that is cheaper
// depends on the pictures (on camera pictures it is, on text the wide search finds what
// moved and spends less on the rest), so the pace measures it, and takes a second core
// with the search that was cheaper. The values are ordered from the richest per core to
// the cheapest: a step down goes to a higher one.
enum class EncoderEffort : int {
    textFriendly = 0,         // the wide motion search that finds scrolled text, one core
    cheapSearch = 1,          // a narrow search, one core
    twoCores = 2,             // the wide search on two cores (each picture in two slices)
    cheapSearchTwoCores = 3,  // the narrow search on two cores
};

inline constexpr EncoderEffort kRichestEffort = EncoderEffort::textFriendly;

const char* effortName(EncoderEffort effort);

struct EncoderPaceSettings {
    // The effort the encoder starts with.
    EncoderEffort initial = kRichestEffort;
    // The load (time spent encoding against the time the pictures cover) is judged over
    // windows of at least this much picture time.
    std::int64_t windowMs = 500;
    // A window at this load or above steps down at once: the encoder is about to fall
    // behind the pictures it is given.
    double overloaded = 0.85;
    // Pictures turned away because the queue was full, in a window at this load or above,
    // step down too. Below it the queue was held up by something else (a reader that
    // does not take the segments), which cheaper settings would not mend.
    double overloadedWhenTurnedAway = 0.5;
    // A window that pictures turned away end early, once it holds this many pictures.
    int minWindowPictures = 5;
    // The cheaper search helped when its first window's pictures cost at most this share
    // of what the pictures of the window that made the encoder try it cost. (Per picture,
    // not the load: once pictures are turned away every effort reads a load near 1.)
    double helped = 0.9;
    // Below this load there is room: after calmMs of it in a row the encoder steps back up
    // one level at its next segment.
    double roomy = 0.4;
    std::int64_t calmMs = 4000;
    // A step down within flapMs of a step up doubles the calm needed (up to maxCalmMs), so
    // that a load between two levels does not make the settings flap. A step up that
    // holds for maxCalmMs brings it back to calmMs.
    std::int64_t flapMs = 15000;
    std::int64_t maxCalmMs = 64000;
};

// What the pace asks of the encoder: another effort, and whether it cannot wait for the
// next regular segment start (a step down) or can (a step up).
struct EffortChange {
    EncoderEffort effort;
    bool now;
};

// Decides how much the encoder may spend on each picture, from what each picture cost
// against the interval of the pictures it is given, and from pictures turned away by a
// full queue. Changes take effect at a segment start (where the encoder may be opened
// again); the caller reports every applied change. Platform-free and clock-free: times are
// the pictures' own (milliseconds on the encoder's timeline) and the busy time of each.
class EncoderPace {
  public:
    explicit EncoderPace(EncoderPaceSettings settings = {})
        : settings_(settings), effort_(settings.initial) {}

    EncoderEffort effort() const { return effort_; }
    // The change the pace wants, if any.
    std::optional<EffortChange> wanted() const;

    // The picture at ptsMs (strictly increasing) took busyNs of the encoder's time.
    void encoded(std::int64_t ptsMs, std::int64_t busyNs);
    // A picture was turned away because the encoder's queue was full.
    void turnedAway(int count = 1);
    // The encoder now works at effort, from the picture at ptsMs on.
    void applied(EncoderEffort effort, std::int64_t ptsMs);

    // The load of the last window judged (for reports and tests).
    double lastLoad() const { return lastLoad_; }

  private:
    void judge(std::int64_t endMs);
    std::optional<EncoderEffort> below() const;
    std::optional<EncoderEffort> above() const;

    EncoderPaceSettings settings_;
    EncoderEffort effort_;
    std::optional<EffortChange> wanted_;

    // The open window: its first picture's time, the busy time of its pictures so far.
    std::optional<std::int64_t> windowStartMs_;
    std::int64_t windowBusyNs_ = 0;
    int windowPictures_ = 0;
    int windowTurnedAway_ = 0;
    double lastLoad_ = 0;
    bool started_ = false;  // the recording's first window has been measured

    std::optional<std::int64_t> calmSinceMs_;
    std::int64_t calmNeededMs_ = settings_.calmMs;
    std::optional<std::int64_t> lastStepUpMs_;
    bool downSinceUp_ = false;  // a step down was wanted after the last step up
    // The encoder's time a picture in the last window judged.
    double lastCostNs_ = 0;
    // While the cheaper search is on trial: the time a picture that made the encoder try it.
    std::optional<double> costBeforeTrial_;
    bool trialJudged_ = false;
    bool cheapSearchHelped_ = true;
};

}  // namespace tovik
