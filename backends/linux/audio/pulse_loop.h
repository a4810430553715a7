#pragma once
#include <pulse/mainloop.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tovik {

// A libpulse main loop on a thread of its own, in the manner of pa_threaded_mainloop
// (one lock held while the loop dispatches and released while it polls; wait and signal
// for callers that block on the loop's answers), plus one thing that loop lacks: a
// shortest interval between two polls. A sound server pushes a record stream's data in
// the sink's render chunks (often 2.5 ms), whatever fragment the stream asked for; with
// the interval, what arrives meanwhile waits in the socket and is handled in one wake-up.
// The interval holds only where the loop would wait: while anything is ready it goes on
// (libpulse reads a socket message in pieces, one per pass).
class PulseLoop {
  public:
    PulseLoop();
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    // False when the loop could not be created; then nothing else may be called.
    bool valid() const { return loop_ != nullptr; }
    pa_mainloop_api* api() { return pa_mainloop_get_api(loop_); }

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    // With the lock held: releases it until signal() (or a spurious wake-up), then
    // takes it again.
    void wait();
    // Wakes every wait(); callbacks call it with the lock held.
    void signal() { changed_.notify_all(); }

    // The shortest time between the end of one poll and the start of the next; 0 for
    // none. Takes effect from the next poll.
    void setPollInterval(std::uint64_t micros) { pollIntervalNanos_.store(micros * 1000); }

    // Runs on the loop thread, with the lock held, each time the loop has handled
    // everything that was there and is about to wait for more. Set before the loop
    // handles anything that may call it; empty for none.
    void setBeforeWaiting(std::function<void()> hook) { beforeWaiting_ = std::move(hook); }

  private:
    static int pollWithInterval(struct pollfd* fds, unsigned long count, int timeoutMs,
                                void* self);
    void run();

    pa_mainloop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    std::atomic<std::uint64_t> pollIntervalNanos_{0};
    std::function<void()> beforeWaiting_;  // guarded by the lock
    std::uint64_t lastWake_ = 0;  // when the loop last woke from a wait; loop thread only
};

}  // namespace tovik
