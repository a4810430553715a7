// Arbitrary bytes as a segment record stream: the record reader, the order checks, the
// payload box walk and the report must cope without a crash or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tools/inspect/inspect_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream mp4;
    std::ostringstream report;
    std::ostringstream errors;
    const std::string name = "fuzz";
    tovik::inspect::inspectVideo({in, name, report, errors}, mp4);
    return 0;
}
