#include "core/common/stop_flag.h"

#include <atomic>
#include <csignal>

#include "seams/wakeup.h"

namespace {
// Written from a signal handler, read by polling: a whole-word store and load.
volatile std::sig_atomic_t tovik_stop_requested = 0;
// Read from a signal handler: a lock-free atomic pointer.
std::atomic<tovik::Wakeup*> stopWakeup{nullptr};
static_assert(std::atomic<tovik::Wakeup*>::is_always_lock_free);
}  // namespace

extern "C" __attribute__((visibility("default"))) void tovik_request_stop(int) {
    tovik_stop_requested = 1;
    if (tovik::Wakeup* wakeup = stopWakeup.load()) wakeup->raise();
}

extern "C" __attribute__((visibility("default"))) int tovik_should_stop(void) {
    return tovik_stop_requested != 0 ? 1 : 0;
}

namespace tovik {

void installStopHandlers() {
    std::signal(SIGTERM, tovik_request_stop);
    std::signal(SIGINT, tovik_request_stop);
}

void setStopWakeup(Wakeup* wakeup) { stopWakeup.store(wakeup); }

}  // namespace tovik
