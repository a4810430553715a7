#pragma once
#include <cstddef>
#include <span>

namespace tovik {

enum class WriteResult {
    ok,
    closed,  // the reader has gone away (EPIPE): nothing more can be delivered
    failed,  // any other error
};

// Where a program's standard output or standard error goes. One call writes the whole
// span or reports why not; a record is never split between two calls of different
// writers.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual WriteResult write(std::span<const std::byte> bytes) = 0;
};

}  // namespace tovik
