#pragma once

namespace tovik {

// Drops every GLib log message of the process. libatspi reports an unreachable bus with
// g_warning, which would otherwise land on standard error, the channel of the status
// lines. Safe to call any number of times, from any thread.
void silenceGlibLogging();

}  // namespace tovik
