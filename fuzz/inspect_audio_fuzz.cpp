// Arbitrary bytes as an audio frame stream, with and without capture times: the reader,
// the figures, the WAV writer and the report must cope without a crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tools/inspect/inspect_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool timestamps = (data[0] & 1) != 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::stringstream wav;
    std::ostringstream report;
    std::ostringstream errors;
    const std::string name = "fuzz";
    tovik::inspect::inspectAudio({in, name, report, errors}, timestamps, wav);
    return 0;
}
