#pragma once
#include <cstdint>
#include <string>

#include "core/frame/helper_arguments.h"
#include "core/frame/status_writer.h"

namespace tovik {

// {"type":"argumentIgnored","argument":...}: one unusable command-line word.
StatusRecord argumentIgnoredRecord(const std::string& argument);

// The "ready" record: six fixed members, "speakerIntervalMs" with --speakers, and
// "timestamps" and "captureTimeBytes" with --timestamps.
StatusRecord readyRecord(const HelperArguments& arguments, double activeInputRate,
                         std::int64_t inputChannels);

}  // namespace tovik
