#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::inspect {

enum class EventSource { unknown, audioTap, windowTap };

struct LineProblem {
    std::uint64_t line = 0;  // 1-based
    std::string message;
};

struct LineKind {
    std::uint64_t line = 0;
    std::string kind;
};

struct EventLogSummary {
    static constexpr std::size_t listedProblems = 50;

    EventSource source = EventSource::unknown;  // decided by the first well-formed line
    std::uint64_t lines = 0;
    std::uint64_t validLines = 0;
    std::map<std::string, std::uint64_t> counts;  // well-formed lines per kind
    std::optional<LineKind> first;
    std::optional<LineKind> last;
    std::optional<std::int64_t> firstPollMs;  // "t" of the speaker lines
    std::optional<std::int64_t> lastPollMs;
    std::vector<LineProblem> failures;   // what the program itself reported as failing
    std::optional<LineKind> finalEvent;  // window tap: the event that ended the program
    std::optional<int> exitStatus;       // the exit status that final event implies
    std::uint64_t problemCount = 0;
    std::vector<LineProblem> problems;  // the first listedProblems of them
};

// Validates the standard-error log of either program line by line: each line one
// compact JSON object of a known kind with its members, and the lines in an order the
// program can write them. Problems are collected with their line numbers; reading goes
// on after a bad line.
class EventLog {
  public:
    // One line without its line feed; terminated is false for a last line with none.
    void addLine(std::string_view text, bool terminated);
    // A line that was too long to look at.
    void addOverlongLine(std::size_t maxBytes);
    // Checks that need the whole log.
    void finish();

    const EventLogSummary& summary() const { return summary_; }

  private:
    void problem(std::uint64_t line, std::string message);
    void followStatusOrder(const nlohmann::json& line, const std::string& type);
    void followWindowOrder(const nlohmann::json& line, const std::string& event);

    EventLogSummary summary_;

    // Audio tap.
    std::optional<std::uint64_t> readyLine_;
    std::optional<std::uint64_t> errorLine_;
    bool speakersAnnounced_ = false;
    std::optional<double> inputRate_;
    struct Poll {
        std::int64_t t;
        std::string app;
        bool ok;
        bool rosterWritten;
    };
    std::optional<Poll> lastPoll_;

    // Window tap.
    enum class Capture { notStarted, capturing, paused };
    Capture capture_ = Capture::notStarted;
    bool unresolvable_ = false;
    std::optional<std::uint64_t> resumedLine_;  // a "resumed" still waiting for its "switched"
    std::string resumedApp_;
};

}  // namespace tovik::inspect
