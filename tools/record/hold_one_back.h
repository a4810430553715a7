#pragma once
#include <cstdint>
#include <optional>
#include <utility>

namespace tovik::record {

// Keeps the latest picture back until the next one comes: a picture lasts until the next
// one (through a pause of the window tap too), and the last one until the end of the
// recording. Times are milliseconds on the recording's time line, increasing.
template <typename Item>
class HoldOneBack {
  public:
    struct Released {
        Item item;
        std::int64_t timeMs = 0;
        std::int64_t durationMs = 0;
    };

    // Holds item at timeMs; returns the item held before it, lasting until timeMs.
    std::optional<Released> push(Item item, std::int64_t timeMs) {
        std::optional<Released> released = release(timeMs);
        held_.emplace(std::move(item), timeMs);
        return released;
    }

    // The held item, lasting until endMs (at least 1 ms); nothing is held afterwards.
    std::optional<Released> release(std::int64_t endMs) {
        if (!held_) return std::nullopt;
        Released released{std::move(held_->first), held_->second,
                          endMs > held_->second ? endMs - held_->second : 1};
        held_.reset();
        return released;
    }

    // The item held now, if any.
    Item* held() { return held_ ? &held_->first : nullptr; }

    std::optional<std::int64_t> heldTime() const {
        return held_ ? std::optional<std::int64_t>(held_->second) : std::nullopt;
    }

  private:
    std::optional<std::pair<Item, std::int64_t>> held_;
};

}  // namespace tovik::record
