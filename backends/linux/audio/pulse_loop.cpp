#include "backends/linux/audio/pulse_loop.h"

#include <poll.h>
#include <pthread.h>

#include <ctime>

#include "backends/linux/system/monotonic_clock.h"

namespace tovik {

namespace {

void sleepNanos(std::uint64_t nanos) {
    timespec pause{static_cast<time_t>(nanos / 1'000'000'000u),
                   static_cast<long>(nanos % 1'000'000'000u)};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

}  // namespace

PulseLoop::PulseLoop() : loop_(pa_mainloop_new()) {
    if (loop_ == nullptr) return;
    pa_mainloop_set_poll_func(loop_, &PulseLoop::pollWithInterval, this);
    thread_ = std::thread([this] { run(); });
}

PulseLoop::~PulseLoop() {
    if (loop_ == nullptr) return;
    {
        std::lock_guard guard(mutex_);
        pa_mainloop_quit(loop_, 0);  // wakes the poll
    }
    thread_.join();
    pa_mainloop_free(loop_);
}

void PulseLoop::wait() {
    std::unique_lock held(mutex_, std::adopt_lock);
    changed_.wait(held);
    held.release();  // the caller still holds the lock
}

void PulseLoop::run() {
    pthread_setname_np(pthread_self(), "tovik-pulse");
    std::lock_guard guard(mutex_);
    int result = 0;
    pa_mainloop_run(loop_, &result);
}

// Runs on the loop thread with the lock held; waits without it.
int PulseLoop::pollWithInterval(struct pollfd* fds, unsigned long count, int timeoutMs,
                                void* self) {
    auto* loop = static_cast<PulseLoop*>(self);
    const std::uint64_t interval = loop->pollIntervalNanos_.load();
    if (timeoutMs != 0) {
        // The loop reads a socket message in pieces, one per pass: while anything is
        // there it is still handling what woke it, and must not wait.
        const int ready = ::poll(fds, count, 0);
        if (ready != 0) return ready;
        // Everything is handled: the loop is about to wait.
        if (loop->beforeWaiting_) loop->beforeWaiting_();
    }
    loop->mutex_.unlock();
    if (timeoutMs != 0 && interval > 0 && loop->lastWake_ > 0) {
        const std::uint64_t due = loop->lastWake_ + interval;
        const std::uint64_t now = monotonicClockNanos();
        if (due > now) {
            // Sleep out the interval since the last wake-up (or up to the loop's own next
            // timer, if sooner), then take everything that came meanwhile.
            std::uint64_t pause = due - now;
            if (timeoutMs > 0) {
                const auto timeoutNanos = static_cast<std::uint64_t>(timeoutMs) * 1'000'000u;
                if (timeoutNanos < pause) pause = timeoutNanos;
            }
            sleepNanos(pause);
            if (timeoutMs > 0) {
                const auto slept = static_cast<int>(pause / 1'000'000u);
                timeoutMs = timeoutMs > slept ? timeoutMs - slept : 0;
            }
        }
    }
    const int ready = ::poll(fds, count, timeoutMs);
    if (timeoutMs != 0) loop->lastWake_ = monotonicClockNanos();
    loop->mutex_.lock();
    return ready;
}

}  // namespace tovik
