// Arbitrary bytes as a standard-error log: line splitting, JSON parsing, the member and
// order rules and the report must cope without a crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tools/inspect/inspect_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream report;
    std::ostringstream errors;
    const std::string name = "fuzz";
    tovik::inspect::inspectEvents({in, name, report, errors});
    return 0;
}
