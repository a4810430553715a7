#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "seams/byte_sink.h"

namespace tovik {

// Collects every write in memory, one chunk per write call. Can be told to answer
// `closed` or `failed` instead; such writes keep nothing. Thread-safe, and it notes
// when two writes were ever in progress at once.
class MemorySink : public ByteSink {
public:
    WriteResult write(std::span<const std::byte> bytes) override;

    // What later writes answer.
    void answer(WriteResult result);

    std::string text() const;
    std::vector<std::string> chunks() const;
    std::size_t attempts() const;
    bool overlapped() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> chunks_;
    WriteResult answer_ = WriteResult::ok;
    std::size_t attempts_ = 0;
    int inProgress_ = 0;
    bool overlapped_ = false;
};

}  // namespace tovik
