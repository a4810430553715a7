#pragma once
#include <map>
#include <optional>
#include <string>

#include "seams/byte_sink.h"

namespace tovik {

using EventFields = std::map<std::string, std::string>;

// One event line: a compact JSON object of text values whose key "event" names the event
// (replacing a field of that name), then a line feed. Absent when the object cannot be
// serialised (text that is not valid UTF-8).
std::optional<std::string> eventLine(const std::string& event, const EventFields& fields = {});

// Writes the event line to standard error in one write. Never fails towards the caller:
// a line that cannot be serialised, or a failed write, is dropped.
void emit(ByteSink& standardError, const std::string& event, const EventFields& fields = {});

}  // namespace tovik
