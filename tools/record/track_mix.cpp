#include "tools/record/track_mix.h"

#include <algorithm>

namespace tovik::record {

void TrackMix::add(Side side, std::span<const float> samples) {
    pending_[side].insert(pending_[side].end(), samples.begin(), samples.end());
    end_[side] += static_cast<std::int64_t>(samples.size());
    dropBefore(side, mixed_);
}

void TrackMix::addSilence(Side side, std::int64_t count) {
    if (count <= 0) return;
    pending_[side].insert(pending_[side].end(), static_cast<std::size_t>(count), 0.0f);
    end_[side] += count;
    dropBefore(side, mixed_);
}

void TrackMix::dropBefore(Side side, std::int64_t position) {
    const std::int64_t begin = end_[side] - static_cast<std::int64_t>(pending_[side].size());
    const std::int64_t drop =
        std::min<std::int64_t>(position - begin, static_cast<std::int64_t>(pending_[side].size()));
    if (drop > 0) pending_[side].erase(pending_[side].begin(), pending_[side].begin() + drop);
}

void TrackMix::take(std::vector<float>& out) {
    const std::int64_t both = std::min(end_[first], end_[second]);
    const std::int64_t lead = std::max(end_[first], end_[second]) - maxLeadSamples;
    mixUpTo(std::max(both, lead), out);
}

void TrackMix::finish(std::vector<float>& out) { mixUpTo(std::max(end_[first], end_[second]), out); }

void TrackMix::mixUpTo(std::int64_t end, std::vector<float>& out) {
    if (end <= mixed_) return;
    const std::size_t from = out.size();
    out.resize(from + static_cast<std::size_t>(end - mixed_), 0.0f);
    for (const Side side : {first, second}) {
        const std::int64_t begin = end_[side] - static_cast<std::int64_t>(pending_[side].size());
        for (std::int64_t p = std::max(begin, mixed_); p < std::min(end, end_[side]); ++p)
            out[from + static_cast<std::size_t>(p - mixed_)] +=
                pending_[side][static_cast<std::size_t>(p - begin)];
    }
    for (std::size_t i = from; i < out.size(); ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    mixed_ = end;
    dropBefore(first, mixed_);
    dropBefore(second, mixed_);
}

}  // namespace tovik::record
