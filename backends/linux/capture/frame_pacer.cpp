#include "backends/linux/capture/frame_pacer.h"

#include <algorithm>

namespace tovik {

void FramePacer::taken(std::uint64_t stamp) {
    const bool startsGrid = nextAllowed_ == 0 || stamp >= nextAllowed_ + interval_;
    if (startsGrid) {
        nextAllowed_ = stamp + interval_;
    } else {
        nextAllowed_ = std::max(nextAllowed_ + interval_, stamp + interval_ / 2);
    }
}

}  // namespace tovik
