#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/frame/status_writer.h"

namespace tovik {

// The exit status of a run that ended through an "error" line.
constexpr int errorExitStatus = 1;

// The "error" record: "type", "stage" and "status" (a signed integer), then every member
// of `extras`, which replaces a base member of the same key.
StatusRecord errorRecord(std::string_view stage, std::int32_t status,
                         const StatusRecord& extras = StatusRecord::object());

// The fatal exit: writes the "error" line, runs `teardown`, and returns errorExitStatus.
// The core never calls exit(): the run ends by returning this value unchanged, straight
// up to runAudioTap and from there to main, so every caller must return it at once and
// do nothing else first.
[[nodiscard]] int reportErrorAndExit(StatusWriter& writer, const std::function<void()>& teardown,
                                     std::string_view stage, std::int32_t status,
                                     const StatusRecord& extras = StatusRecord::object());

}  // namespace tovik
