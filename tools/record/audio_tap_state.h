#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tovik::record {

// One "speaker-state" line of tovik-audio-tap.
struct SpeakerPoll {
    std::int64_t t = 0;
    std::string app;          // "meet", "teams", or empty
    std::string windowState;  // "ok", "no-access", …
    std::vector<std::string> speaking;
};

// What tovik-audio-tap has said so far on its standard error, line by line. Lines of
// another shape than the documented ones are passed over.
class AudioTapState {
  public:
    enum class Change { none, ready, failed, speakerPoll, roster };

    Change addLine(const nlohmann::json& line);

    bool ready() const { return ready_; }
    // The "error" line, when the program reported one.
    const std::optional<nlohmann::json>& failure() const { return failure_; }
    const std::optional<SpeakerPoll>& lastPoll() const { return lastPoll_; }
    // The names of the latest "speaker-roster".
    const std::vector<std::string>& participants() const { return participants_; }
    // The meeting applications seen in an "ok" poll, in the order first seen.
    const std::vector<std::string>& callsSeen() const { return callsSeen_; }

  private:
    bool ready_ = false;
    std::optional<nlohmann::json> failure_;
    std::optional<SpeakerPoll> lastPoll_;
    std::vector<std::string> participants_;
    std::vector<std::string> callsSeen_;
};

}  // namespace tovik::record
