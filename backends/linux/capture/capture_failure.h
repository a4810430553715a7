#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "seams/screen_capture.h"

namespace tovik {

// The error that stopped capture for good (the display went away), shared by the screen
// capture and the threads of its streams: whoever meets it first reports it, and it
// stays.
class CaptureFailure {
  public:
    // Keeps the first error; later ones are the same loss seen elsewhere.
    void report(std::string description) { report(PlatformError{std::move(description)}); }
    void report(PlatformError error);
    std::optional<PlatformError> error() const;

  private:
    mutable std::mutex mutex_;
    std::optional<PlatformError> error_;
};

}  // namespace tovik
