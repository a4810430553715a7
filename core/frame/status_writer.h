#pragma once
#include <mutex>

#include <nlohmann/json.hpp>

#include "seams/byte_sink.h"

namespace tovik {

// One status record: a JSON object whose string member "type" names its kind. Members
// keep the order they were added in; the order carries no meaning for readers.
using StatusRecord = nlohmann::ordered_json;

// Writes status records as lines on standard error: one compact JSON object, UTF-8, one
// line feed. Lines of different threads never interleave.
class StatusWriter {
public:
    explicit StatusWriter(ByteSink& standardError) : standardError_(standardError) {}
    StatusWriter(const StatusWriter&) = delete;
    StatusWriter& operator=(const StatusWriter&) = delete;

    // Never reports a failure: a record that cannot be serialised (text that is not valid
    // UTF-8) produces no line, and write errors are ignored.
    void emitStatus(const StatusRecord& record);

private:
    ByteSink& standardError_;
    // Held only around the single write of one line.
    std::mutex statusLock_;
};

}  // namespace tovik
