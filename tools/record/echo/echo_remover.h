#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "tools/record/echo/echo_canceller.h"
#include "tools/record/echo/echo_presence.h"
#include "tools/record/echo/reference_ring.h"
#include "tools/record/echo/sample_clock.h"

namespace tovik::record::echo {

inline constexpr std::size_t frameSamples = 960;  // 20 ms at 48 kHz, as the taps write them

// A microphone frame with the far side's echo taken out.
struct CleanedFrame {
    std::int64_t captureMs = 0;  // the microphone frame's own capture time
    std::array<float, frameSamples> samples{};
    bool voice = false;  // somebody speaks into the microphone in this frame
};

// Removes from the microphone what the loudspeakers played into the room. Two timed frame
// streams go in, each with its capture times on one clock: the reference (what the
// computer played, its time the instant a sample played) and the microphone (its time the
// instant a sample reached the microphone). The reference is lined up with the microphone
// by those times before the canceller sees it, so only the room's own delay (a few ms in
// the air, up to 200 ms through Bluetooth) is left for the canceller to find and follow.
//
// A microphone frame waits until the reference of its instant has arrived (the two streams
// come through different pipes), at most waitMs of the microphone's own time; after that,
// or once the reference has ended, what is missing counts as silence.
//
// When the microphone does not hear the reference at all (a headset), the frames come out
// exactly as they went in; when it does, cleaned, with a 10 ms cross-fade at each change.
// The canceller's output is taken outputLagSamples later than it came, so that a cleaned
// sample stands for the instant of the microphone sample it replaces; a frame that needs
// the cleaned signal therefore comes out once the next frame has gone through the canceller
// (or at finish).
class EchoRemover {
  public:
    static constexpr std::int64_t waitMs = 400;

    EchoRemover();

    void addReference(std::int64_t captureMs, std::span<const float> samples);
    // No more reference will come (the output tap is gone).
    void referenceEnded();
    // One microphone frame of frameSamples (a shorter one is padded with silence).
    void addMicrophone(std::int64_t captureMs, std::span<const float> samples);

    // Appends the frames cleaned since the last call to out, in order.
    void take(std::vector<CleanedFrame>& out);
    // Cleans every waiting frame with the reference there is, then appends them.
    void finish(std::vector<CleanedFrame>& out);

    // The microphone hears the loudspeakers (the echo is being removed).
    bool echoHeard() const { return presence_.present(); }
    std::int64_t framesCleaned() const { return framesCleaned_; }

  private:
    static constexpr std::size_t frameBlocks = frameSamples / EchoCanceller::blockSamples;

    struct Waiting {
        std::int64_t position;  // on the capture clock's sample line
        CleanedFrame frame;
    };
    // A frame through the canceller, waiting for the cleaned samples of its instants.
    struct Processed {
        CleanedFrame frame;
        std::int64_t fedAt = 0;  // where its first sample lies in what the canceller was fed
        // The cleaned signal's weight at the start and end of each block (a linear fade).
        std::array<float, frameBlocks> fromWeight{};
        std::array<float, frameBlocks> toWeight{};
        std::array<bool, frameBlocks> voice{};  // the canceller heard a voice in the block
        bool needsCleaned() const;
    };

    void cleanReady(bool all);
    void process(Waiting& waiting);
    // Feeds one block to the canceller and keeps its output.
    void feed(std::span<const float> reference, std::span<float> microphone);
    // Mixes and hands on the processed frames whose cleaned samples are there (flush: feeds
    // the canceller silence for the last ones).
    void emitReady(bool flush);

    SampleClock referenceClock_;
    SampleClock microphoneClock_;
    ReferenceRing reference_;
    bool referenceEnded_ = false;
    std::deque<Waiting> waiting_;
    std::deque<Processed> processed_;
    // The canceller's output: sample n of it (n < fed_) at cancelled_[n % size]; it stands
    // for the microphone sample n - outputLagSamples fed.
    std::vector<float> cancelled_;
    std::int64_t fed_ = 0;
    std::vector<CleanedFrame> cleaned_;
    EchoCanceller canceller_;
    EchoPresence presence_;
    float cleanedWeight_ = 0.0f;  // 0: the microphone as it is, 1: cleaned
    // The delay the canceller is told; before the echo's is found, an echo of up to 80 ms
    // in the room lies in its span.
    int delayMs_ = 40;
    std::int64_t framesCleaned_ = 0;
};

}  // namespace tovik::record::echo
