#include "core/common/stop_flag.h"

#include <csignal>

namespace {
// Written from a signal handler, read by polling: a whole-word store and load.
volatile std::sig_atomic_t tovik_stop_requested = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) void tovik_request_stop(int) {
    tovik_stop_requested = 1;
}

extern "C" __attribute__((visibility("default"))) int tovik_should_stop(void) {
    return tovik_stop_requested != 0 ? 1 : 0;
}

namespace tovik {

void installStopHandlers() {
    std::signal(SIGTERM, tovik_request_stop);
    std::signal(SIGINT, tovik_request_stop);
}

}  // namespace tovik
