#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/capture/audio_constants.h"
#include "core/capture/capture_anchor.h"
#include "seams/wakeup.h"

namespace tovik {

// What one drain took.
struct DrainResult {
    std::int64_t samples = 0;     // samples copied
    std::int64_t firstIndex = 0;  // absolute index of the first copied sample
    std::int64_t anchors = 0;     // anchors copied

    bool operator==(const DrainResult&) const = default;
};

// The hand-over point between the capture callback (one producer, real-time thread) and
// the main thread (one consumer): a fixed ring of mono samples plus a fixed ring of
// capture-time anchors. On overflow the oldest audio is overwritten, never the newest;
// the consumer sees the loss as a gap in absolute indices. Nothing allocates after
// construction, and the lock is held only for plain copies.
//
// The consumer can ask to be woken: armWakeup(n) makes the append that brings the held
// samples to n raise `wakeup` once, after the lock is released.
class FrameBuffer {
public:
    explicit FrameBuffer(std::int64_t capacity, std::int64_t anchorSlots = anchorCapacity,
                         Wakeup* wakeup = nullptr);
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Appends `sampleCount` samples; `captureMs` is the capture time of the first of them,
    // absent when unknown. A count of 0 or less changes nothing.
    void append(const float* samples, std::int64_t sampleCount, std::optional<double> captureMs);

    // Moves as many held samples and anchors as the two arrays take, oldest first, into
    // their start.
    DrainResult drainAvailable(std::span<float> into, std::span<CaptureAnchor> anchors);

    // Arms the wakeup for when `samples` samples are held. True, and nothing armed, when
    // that many are already there. A later call replaces the threshold; a raise disarms.
    bool armWakeup(std::int64_t samples);

private:
    // Copies under the lock; true when the append reached the armed threshold.
    bool store(const float* samples, std::int64_t sampleCount, std::optional<double> captureMs);

    std::mutex lock_;
    std::vector<float> storage_;
    std::int64_t capacity_;
    std::int64_t head_ = 0;     // slot of the next appended sample
    std::int64_t tail_ = 0;     // slot of the oldest held sample
    std::int64_t count_ = 0;    // samples held
    std::int64_t written_ = 0;  // samples ever offered to append, lost ones included
    std::vector<CaptureAnchor> anchors_;
    std::int64_t anchorHead_ = 0;
    std::int64_t anchorCount_ = 0;
    Wakeup* wakeup_;
    bool armed_ = false;
    std::int64_t wakeAt_ = 0;
};

}  // namespace tovik
