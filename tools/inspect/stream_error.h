#pragma once
#include <cstdint>
#include <string>

namespace tovik::inspect {

// What a record reader reports when the stream breaks its format: the byte offset of the
// record at fault (counted from the start of the stream) and a message that names it.
struct StreamError {
    std::uint64_t offset = 0;
    std::string message;
    bool readFailure = false;  // the stream could not be read, rather than being malformed
};

// Result of asking a record reader for the next record.
enum class ReadStatus { record, end, error };

}  // namespace tovik::inspect
