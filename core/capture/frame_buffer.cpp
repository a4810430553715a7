#include "core/capture/frame_buffer.h"

#include <algorithm>

namespace tovik {

FrameBuffer::FrameBuffer(std::int64_t capacity, std::int64_t anchorSlots, Wakeup* wakeup)
    : storage_(static_cast<std::size_t>(capacity), 0.0f),
      capacity_(capacity),
      anchors_(static_cast<std::size_t>(anchorSlots)),
      wakeup_(wakeup) {}

void FrameBuffer::append(const float* samples, std::int64_t sampleCount,
                         std::optional<double> captureMs) {
    if (sampleCount <= 0) return;
    if (store(samples, sampleCount, captureMs) && wakeup_ != nullptr) wakeup_->raise();
}

bool FrameBuffer::armWakeup(std::int64_t samples) {
    std::lock_guard guard(lock_);
    if (count_ >= samples) return true;
    armed_ = true;
    wakeAt_ = samples;
    return false;
}

bool FrameBuffer::store(const float* samples, std::int64_t sampleCount,
                        std::optional<double> captureMs) {
    std::lock_guard guard(lock_);
    if (captureMs) {
        const auto anchorSlots = static_cast<std::int64_t>(anchors_.size());
        const std::int64_t slot = (anchorHead_ + anchorCount_) % anchorSlots;
        anchors_[static_cast<std::size_t>(slot)] = CaptureAnchor{written_, *captureMs};
        if (anchorCount_ == anchorSlots) {
            anchorHead_ = (anchorHead_ + 1) % anchorSlots;  // the oldest was overwritten
        } else {
            ++anchorCount_;
        }
    }
    written_ += sampleCount;
    // Only the newest `capacity` samples of a block can be kept.
    const std::int64_t n = std::min(capacity_, sampleCount);
    const float* source = samples + (sampleCount - n);
    const std::int64_t first = std::min(n, capacity_ - head_);
    std::copy(source, source + first, storage_.begin() + head_);
    std::copy(source + first, source + n, storage_.begin());
    head_ = (head_ + n) % capacity_;
    const std::int64_t held = count_ + n;
    count_ = std::min(capacity_, held);
    if (held >= capacity_) tail_ = head_;  // full: the oldest samples were overwritten
    if (!armed_ || count_ < wakeAt_) return false;
    armed_ = false;
    return true;
}

DrainResult FrameBuffer::drainAvailable(std::span<float> into, std::span<CaptureAnchor> anchors) {
    std::lock_guard guard(lock_);
    DrainResult result;
    result.firstIndex = written_ - count_;
    const std::int64_t n = std::min(static_cast<std::int64_t>(into.size()), count_);
    const std::int64_t first = std::min(n, capacity_ - tail_);
    std::copy(storage_.begin() + tail_, storage_.begin() + tail_ + first, into.begin());
    std::copy(storage_.begin(), storage_.begin() + (n - first), into.begin() + first);
    tail_ = (tail_ + n) % capacity_;
    count_ -= n;
    result.samples = n;

    const auto anchorSlots = static_cast<std::int64_t>(anchors_.size());
    const std::int64_t m = std::min(static_cast<std::int64_t>(anchors.size()), anchorCount_);
    for (std::int64_t k = 0; k < m; ++k) {
        anchors[static_cast<std::size_t>(k)] =
            anchors_[static_cast<std::size_t>((anchorHead_ + k) % anchorSlots)];
    }
    anchorHead_ = (anchorHead_ + m) % anchorSlots;
    anchorCount_ -= m;
    result.anchors = m;
    return result;
}

}  // namespace tovik
