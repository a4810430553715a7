#include "backends/fake/audio/memory_sink.h"

#include <thread>

namespace tovik {

WriteResult MemorySink::write(std::span<const std::byte> bytes) {
    {
        std::lock_guard lock(mutex_);
        ++attempts_;
        if (++inProgress_ > 1) overlapped_ = true;
    }
    // Widen the window in which a second, unserialised writer would be noticed.
    std::this_thread::yield();
    std::lock_guard lock(mutex_);
    --inProgress_;
    if (answer_ != WriteResult::ok) return answer_;
    chunks_.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return WriteResult::ok;
}

void MemorySink::answer(WriteResult result) {
    std::lock_guard lock(mutex_);
    answer_ = result;
}

std::string MemorySink::text() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& chunk : chunks_) all += chunk;
    return all;
}

std::vector<std::string> MemorySink::chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
}

std::size_t MemorySink::attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
}

bool MemorySink::overlapped() const {
    std::lock_guard lock(mutex_);
    return overlapped_;
}

}  // namespace tovik
