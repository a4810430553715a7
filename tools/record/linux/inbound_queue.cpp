#include "tools/record/linux/inbound_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace tovik::record {

InboundQueue::InboundQueue(std::size_t boundBytes)
    : boundBytes_(boundBytes), event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (event_ < 0) throw std::runtime_error("eventfd failed");
}

InboundQueue::~InboundQueue() { ::close(event_); }

bool InboundQueue::push(Inbound item, std::size_t bytes) {
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock,
                   [&] { return closed_ || items_.empty() || bytes_ + bytes <= boundBytes_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        bytes_ += bytes;
    }
    const std::uint64_t one = 1;
    (void)!::write(event_, &one, sizeof one);
    return true;
}

std::deque<Inbound> InboundQueue::takeAll() {
    std::uint64_t count = 0;
    (void)!::read(event_, &count, sizeof count);
    std::deque<Inbound> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(items_);
        bytes_ = 0;
    }
    room_.notify_all();
    return taken;
}

void InboundQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    room_.notify_all();
}

}  // namespace tovik::record
