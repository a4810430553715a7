#pragma once
#include <cstddef>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "seams/byte_sink.h"

namespace tovik::fake_window {

// Standard output or standard error in memory. Every write is kept as one chunk; after
// acceptedWrites writes the sink answers failure instead (closed by default: the reader
// went away) and keeps nothing more.
class MemoryByteSink final : public ByteSink {
  public:
    WriteResult write(std::span<const std::byte> bytes) override;

    void refuseAfter(std::size_t acceptedWrites, WriteResult refusal = WriteResult::closed);

    std::vector<std::vector<std::byte>> writes() const;
    std::vector<std::byte> bytes() const;
    std::string text() const;
    // Writes refused so far.
    std::size_t refusals() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::byte>> writes_;
    std::size_t acceptedWrites_ = std::numeric_limits<std::size_t>::max();
    WriteResult refusal_ = WriteResult::closed;
    std::size_t refusals_ = 0;
};

}  // namespace tovik::fake_window
