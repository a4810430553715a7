#pragma once
#include <cstdint>

#include "seams/wakeup.h"

namespace tovik {

// Wakeup on an eventfd: raise() adds to its counter (one write(2), async-signal-safe),
// wait() polls it with the deadline and reads the counter back to zero.
class EventFdWakeup final : public Wakeup {
  public:
    EventFdWakeup();
    ~EventFdWakeup() override;
    EventFdWakeup(const EventFdWakeup&) = delete;
    EventFdWakeup& operator=(const EventFdWakeup&) = delete;

    void raise() override;
    void wait(std::uint32_t micros) override;

  private:
    int fd_ = -1;
};

}  // namespace tovik
