#include "tools/record/echo/reference_ring.h"

#include <algorithm>

namespace tovik::record::echo {

ReferenceRing::ReferenceRing(std::size_t capacity) : samples_(capacity, 0.0f) {}

void ReferenceRing::write(std::int64_t position, std::span<const float> samples) {
    const auto capacity = static_cast<std::int64_t>(samples_.size());
    const std::int64_t end = position + static_cast<std::int64_t>(samples.size());
    if (!end_) {
        begin_ = position;
        end_ = position;
    }
    const std::int64_t newEnd = std::max(*end_, end);
    const std::int64_t newBegin = std::max(begin_, newEnd - capacity);
    // A jump forward leaves silence between the old end and the new samples.
    for (std::int64_t p = std::max(*end_, newBegin); p < position; ++p)
        samples_[static_cast<std::size_t>(p % capacity)] = 0.0f;
    for (std::int64_t p = std::max(position, newBegin); p < end; ++p)
        samples_[static_cast<std::size_t>(p % capacity)] =
            samples[static_cast<std::size_t>(p - position)];
    end_ = newEnd;
    begin_ = newBegin;
}

void ReferenceRing::read(std::int64_t position, std::span<float> out) const {
    const auto capacity = static_cast<std::int64_t>(samples_.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::int64_t p = position + static_cast<std::int64_t>(i);
        const bool held = end_ && p >= begin_ && p < *end_;
        out[i] = held ? samples_[static_cast<std::size_t>(p % capacity)] : 0.0f;
    }
}

}  // namespace tovik::record::echo
