#include "backends/linux/window/capture_failure.h"

#include <utility>

namespace tovik {

void CaptureFailure::report(std::string description) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = PlatformError{std::move(description)};
}

std::optional<PlatformError> CaptureFailure::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace tovik
