#include "backends/fake/window/memory_byte_sink.h"

namespace tovik::fake_window {

WriteResult MemoryByteSink::write(std::span<const std::byte> bytes) {
    std::lock_guard guard(mutex_);
    if (writes_.size() >= acceptedWrites_) {
        ++refusals_;
        return refusal_;
    }
    writes_.emplace_back(bytes.begin(), bytes.end());
    return WriteResult::ok;
}

void MemoryByteSink::refuseAfter(std::size_t acceptedWrites, WriteResult refusal) {
    std::lock_guard guard(mutex_);
    acceptedWrites_ = acceptedWrites;
    refusal_ = refusal;
}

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

}  // namespace tovik::fake_window
