#include "backends/linux/system/event_fd_wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tovik {

EventFdWakeup::EventFdWakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventFdWakeup::~EventFdWakeup() {
    if (fd_ >= 0) close(fd_);
}

void EventFdWakeup::raise() {
    if (fd_ < 0) return;
    const int saved = errno;  // may run inside a signal handler
    const std::uint64_t one = 1;
    // A full counter (2^64 - 2 raises nobody took) still wakes the waiter.
    (void)!write(fd_, &one, sizeof one);
    errno = saved;
}

void EventFdWakeup::wait(std::uint32_t micros) {
    if (fd_ < 0) {
        // No eventfd: wait out the deadline in slices short enough to stay responsive.
        const std::uint32_t slice = micros < 5000 ? micros : 5000;
        timespec pause{0, static_cast<long>(slice) * 1000L};
        nanosleep(&pause, nullptr);
        return;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += micros / 1'000'000u;
    deadline.tv_nsec += static_cast<long>(micros % 1'000'000u) * 1000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    pollfd entry{fd_, POLLIN, 0};
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left = (deadline.tv_sec - now.tv_sec) * 1'000'000'000LL +
                         (deadline.tv_nsec - now.tv_nsec);
        if (left < 0) left = 0;
        const timespec timeout{static_cast<time_t>(left / 1'000'000'000LL),
                               static_cast<long>(left % 1'000'000'000LL)};
        const int ready = ppoll(&entry, 1, &timeout, nullptr);
        if (ready > 0) {
            std::uint64_t count = 0;
            (void)!read(fd_, &count, sizeof count);
            return;
        }
        // A signal without a raise (or a spurious wake-up) waits on to the deadline.
        if (ready == 0 || errno != EINTR || left == 0) return;
    }
}

}  // namespace tovik
