#include "core/speakers/read_failure_grace.h"

#include <algorithm>

namespace tovik {

bool ReadFailureGrace::failed() {
    const int64_t count = failures_ + 1;
    failures_ = std::min(count, pollsBeforeGivingUp);
    return count < pollsBeforeGivingUp;
}

void ReadFailureGrace::succeeded() { failures_ = 0; }

}  // namespace tovik
