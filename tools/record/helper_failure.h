#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tovik::record {

// How a helper process ended: its exit status, or the signal that ended it.
struct HelperExit {
    std::optional<int> status;
    std::optional<int> signal;
};

// A helper's failure in plain words, and what the user can do about it.
struct Explanation {
    std::string what;
    std::string advice;
};

// Why tovik-audio-tap ended, from its "error" line (if any) and its exit; nothing when it
// ended as asked (exit 0 after the stop).
std::optional<Explanation> explainAudioTapEnd(const std::optional<nlohmann::json>& errorLine,
                                              const HelperExit& exit, bool stopAsked);

// Why the microphone's tovik-audio-tap ended: no microphone at the start, one lost on the
// way, or another failure; nothing when it ended as asked. started tells whether it had
// begun recording.
std::optional<Explanation> explainMicrophoneTapEnd(const std::optional<nlohmann::json>& errorLine,
                                                   const HelperExit& exit, bool stopAsked,
                                                   bool started);

// Why tovik-window-tap ended, from its failure event (if any) and its exit; nothing when it
// ended as asked.
std::optional<Explanation> explainWindowTapEnd(const std::optional<nlohmann::json>& failureEvent,
                                               const HelperExit& exit, bool stopAsked);

// What to do when the speaker polls report "no-access".
Explanation explainNoSpeakerAccess();

}  // namespace tovik::record
