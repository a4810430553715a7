#pragma once
#include <condition_variable>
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
// went away) and keeps nothing more. A stalled sink stands for a reader that stopped
// reading: writes wait until it resumes or the writer abandons them.
class MemoryByteSink final : public ByteSink {
  public:
    WriteResult write(std::span<const std::byte> bytes) override;
    void abandon() override;

    void refuseAfter(std::size_t acceptedWrites, WriteResult refusal = WriteResult::closed);
    // After acceptedWrites writes, every write waits until resume() or abandon().
    void stallAfter(std::size_t acceptedWrites);
    void resume();

    std::vector<std::vector<std::byte>> writes() const;
    std::vector<std::byte> bytes() const;
    std::string text() const;
    // Writes refused so far.
    std::size_t refusals() const;
    // Writes waiting in the sink now.
    std::size_t stalledWrites() const;
    bool abandoned() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::byte>> writes_;
    std::size_t acceptedWrites_ = std::numeric_limits<std::size_t>::max();
    WriteResult refusal_ = WriteResult::closed;
    std::size_t refusals_ = 0;
    std::size_t stallAfter_ = std::numeric_limits<std::size_t>::max();
    std::size_t stalled_ = 0;
    bool abandoned_ = false;
};

}  // namespace tovik::fake_window
