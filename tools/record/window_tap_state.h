#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tovik::record {

// What tovik-window-tap has said so far on its standard error, line by line.
class WindowTapState {
  public:
    enum class Change { none, followed, paused, failed, ended };

    Change addLine(const nlohmann::json& line);

    // The application whose window is recorded (or, while paused, the excluded one in
    // front); empty before the first event.
    const std::string& app() const { return app_; }
    bool paused() const { return paused_; }
    // The event that ended the program with a failure status, when there was one.
    const std::optional<nlohmann::json>& failure() const { return failure_; }
    // "stopped" or "empty-recording", once written.
    const std::string& ending() const { return ending_; }

  private:
    std::string app_;
    bool paused_ = false;
    std::optional<nlohmann::json> failure_;
    std::string ending_;
};

}  // namespace tovik::record
