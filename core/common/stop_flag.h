#pragma once

// The process-wide stop flag: raised by SIGTERM or SIGINT, polled by every loop, never
// cleared. Both entry points are exported under these unmangled names.
extern "C" {
void tovik_request_stop(int signalNumber);
int tovik_should_stop(void);
}

namespace tovik {

// Installs tovik_request_stop for SIGTERM, then for SIGINT. No other disposition changes.
void installStopHandlers();

}  // namespace tovik
