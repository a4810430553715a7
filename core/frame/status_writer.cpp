#include "core/frame/status_writer.h"

#include <span>
#include <string>

namespace tovik {

void StatusWriter::emitStatus(const StatusRecord& record) {
    // Serialise outside the lock; only the write is inside it.
    std::string line;
    try {
        line = record.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // invalid UTF-8 somewhere in the record: no line
    }
    line.push_back('\n');
    const auto bytes = std::as_bytes(std::span(line.data(), line.size()));
    std::lock_guard lock(statusLock_);
    (void)standardError_.write(bytes);
}

}  // namespace tovik
