#pragma once
#include <cstddef>
#include <span>

namespace tovik {

enum class WriteResult {
    ok,
    closed,     // the reader has gone away (EPIPE): nothing more can be delivered
    failed,     // any other error
    abandoned,  // given up by abandon(): the bytes may have been written in part
};

// Where a program's standard output or standard error goes. One call writes the whole
// span or reports why not; a record is never split between two calls of different
// writers.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual WriteResult write(std::span<const std::byte> bytes) = 0;
    // The program will not wait for the reader any longer: a write waiting for the reader
    // to take bytes returns abandoned at once, and so does every later write. Any thread
    // may call it, once or more. A sink whose writes never wait need do nothing.
    virtual void abandon() {}
};

}  // namespace tovik
