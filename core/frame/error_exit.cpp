#include "core/frame/error_exit.h"

#include <string>

namespace tovik {

StatusRecord errorRecord(std::string_view stage, std::int32_t status, const StatusRecord& extras) {
    StatusRecord record = StatusRecord::object();
    record["type"] = "error";
    record["stage"] = std::string(stage);
    record["status"] = static_cast<std::int64_t>(status);
    if (extras.is_object()) {
        for (const auto& [key, value] : extras.items()) record[key] = value;
    }
    return record;
}

int reportErrorAndExit(StatusWriter& writer, const std::function<void()>& teardown,
                       std::string_view stage, std::int32_t status, const StatusRecord& extras) {
    writer.emitStatus(errorRecord(stage, status, extras));
    if (teardown) teardown();
    return errorExitStatus;
}

}  // namespace tovik
