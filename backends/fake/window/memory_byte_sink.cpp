#include "backends/fake/window/memory_byte_sink.h"

namespace tovik::fake_window {

WriteResult MemoryByteSink::write(std::span<const std::byte> bytes) {
    std::unique_lock lock(mutex_);
    if (!abandoned_ && writes_.size() >= stallAfter_) {
        ++stalled_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return abandoned_ || writes_.size() < stallAfter_; });
        --stalled_;
    }
    if (abandoned_) return WriteResult::abandoned;
    if (writes_.size() >= acceptedWrites_) {
        ++refusals_;
        return refusal_;
    }
    writes_.emplace_back(bytes.begin(), bytes.end());
    return WriteResult::ok;
}

void MemoryByteSink::abandon() {
    std::lock_guard guard(mutex_);
    abandoned_ = true;
    changed_.notify_all();
}

void MemoryByteSink::refuseAfter(std::size_t acceptedWrites, WriteResult refusal) {
    std::lock_guard guard(mutex_);
    acceptedWrites_ = acceptedWrites;
    refusal_ = refusal;
}

void MemoryByteSink::stallAfter(std::size_t acceptedWrites) {
    std::lock_guard guard(mutex_);
    stallAfter_ = acceptedWrites;
    changed_.notify_all();
}

void MemoryByteSink::resume() { stallAfter(std::numeric_limits<std::size_t>::max()); }

std::vector<std::vector<std::byte>> MemoryByteSink::writes() const {
    std::lock_guard guard(mutex_);
    return writes_;
}

std::vector<std::byte> MemoryByteSink::bytes() const {
    std::lock_guard guard(mutex_);
    std::vector<std::byte> all;
    for (const auto& chunk : writes_) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

std::string MemoryByteSink::text() const {
    auto all = bytes();
    return std::string(reinterpret_cast<const char*>(all.data()), all.size());
}

std::size_t MemoryByteSink::refusals() const {
    std::lock_guard guard(mutex_);
    return refusals_;
}

std::size_t MemoryByteSink::stalledWrites() const {
    std::lock_guard guard(mutex_);
    return stalled_;
}

bool MemoryByteSink::abandoned() const {
    std::lock_guard guard(mutex_);
    return abandoned_;
}

}  // namespace tovik::fake_window
