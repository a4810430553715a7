#pragma once

// The process-wide stop flag: raised by SIGTERM or SIGINT, polled by every loop, never
// cleared. Both entry points are exported under these unmangled names.
extern "C" {
void tovik_request_stop(int signalNumber);
int tovik_should_stop(void);
}

namespace tovik {

class Wakeup;

// Installs tovik_request_stop for SIGTERM, then for SIGINT. No other disposition changes.
void installStopHandlers();

// A stop request also raises `wakeup` (nullptr: none), so a loop waiting on it notices the
// request at once. The wakeup must outlive every stop request that may reach it.
void setStopWakeup(Wakeup* wakeup);

}  // namespace tovik
