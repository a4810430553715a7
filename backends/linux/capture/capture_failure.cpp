#include "backends/linux/capture/capture_failure.h"

#include <utility>

namespace tovik {

void CaptureFailure::report(PlatformError error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
}

std::optional<PlatformError> CaptureFailure::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace tovik
