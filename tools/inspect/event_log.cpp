#include "tools/inspect/event_log.h"

#include "tools/inspect/json_line.h"
#include "tools/inspect/status_line_rules.h"
#include "tools/inspect/window_event_rules.h"

namespace tovik::inspect {

namespace {

using nlohmann::json;

std::string inQuotes(const std::string& kind) {
    std::string text = "\"";
    text += printable(kind);
    text += '"';
    return text;
}

std::string number(const json& value) { return value.dump(); }

}  // namespace

void EventLog::problem(std::uint64_t line, std::string message) {
    ++summary_.problemCount;
    if (summary_.problems.size() < EventLogSummary::listedProblems) {
        summary_.problems.push_back({line, std::move(message)});
    }
}

void EventLog::addOverlongLine(std::size_t maxBytes) {
    ++summary_.lines;
    problem(summary_.lines, "longer than " + std::to_string(maxBytes) + " bytes");
}

void EventLog::addLine(std::string_view text, bool terminated) {
    const std::uint64_t n = ++summary_.lines;
    if (!terminated) problem(n, "no line feed at the end (the line is cut off)");

    json line;
    if (auto bad = parseCompactObject(text, line)) return problem(n, std::move(*bad));
    const bool hasType = line.contains("type");
    const bool hasEvent = line.contains("event");
    if (hasType && hasEvent) return problem(n, "has both \"type\" and \"event\"");
    if (!hasType && !hasEvent) {
        return problem(n, "has neither \"type\" (audio tap) nor \"event\" (window tap)");
    }
    const EventSource source = hasType ? EventSource::audioTap : EventSource::windowTap;
    if (summary_.source == EventSource::unknown) summary_.source = source;
    if (source != summary_.source) {
        return problem(n, hasType ? "an audio-tap status line in a window-tap log"
                                  : "a window-tap event in an audio-tap log");
    }
    if (auto bad = hasType ? checkStatusLine(line) : checkWindowEvent(line))
        return problem(n, std::move(*bad));

    const std::string kind = line[hasType ? "type" : "event"].get<std::string>();
    ++summary_.validLines;
    ++summary_.counts[kind];
    if (!summary_.first) summary_.first = LineKind{n, kind};
    summary_.last = LineKind{n, kind};
    if (hasType) {
        followStatusOrder(line, kind);
    } else {
        followWindowOrder(line, kind);
    }
}

void EventLog::followStatusOrder(const json& line, const std::string& type) {
    const std::uint64_t n = summary_.lines;
    const bool speakerLine = type == "speaker-state" || type == "speaker-roster";
    if (type == "argumentIgnored") {
        // Written right after parsing, before any device work.
        if (readyLine_)
            return problem(
                n, "\"argumentIgnored\" after \"ready\" on line " + std::to_string(*readyLine_));
        if (errorLine_)
            return problem(
                n, "\"argumentIgnored\" after \"error\" on line " + std::to_string(*errorLine_));
    } else if (type == "ready") {
        if (readyLine_)
            return problem(
                n, "second \"ready\" (the first is on line " + std::to_string(*readyLine_) + ")");
        if (errorLine_)
            return problem(n, "\"ready\" after \"error\" on line " + std::to_string(*errorLine_));
        readyLine_ = n;
        speakersAnnounced_ = line.contains("speakerIntervalMs");
        inputRate_ = line["inputSampleRate"].get<double>();
    } else if (type == "error") {
        summary_.failures.push_back({n, "error at stage " +
                                            inQuotes(line["stage"].get<std::string>()) +
                                            ", status " + number(line["status"])});
        summary_.finalEvent = LineKind{n, type};
        summary_.exitStatus = 1;
        if (errorLine_)
            return problem(
                n, "second \"error\" (the first is on line " + std::to_string(*errorLine_) + ")");
        errorLine_ = n;
        // Set-up failures come before "ready"; after it only a sample-rate change the
        // program cannot follow, or the loss of the capture stream, is fatal.
        const bool rateStage = line["stage"] == "unusableSampleRate";
        const bool lostStage = line["stage"] == "captureLost";
        if (readyLine_ && !rateStage && !lostStage) {
            return problem(n, "\"error\" at stage " + inQuotes(line["stage"].get<std::string>()) +
                                  " after \"ready\" on line " + std::to_string(*readyLine_) +
                                  " (only \"unusableSampleRate\" or \"captureLost\" can end a "
                                  "running program)");
        }
        if (lostStage && !readyLine_) {
            return problem(n, "\"error\" at stage \"captureLost\" before \"ready\"");
        }
        if (rateStage && line.contains("previousSampleRate") != readyLine_.has_value()) {
            return problem(n, readyLine_
                                  ? "\"error\" after \"ready\" must carry \"previousSampleRate\""
                                  : "\"error\" before \"ready\" must carry \"expectedSampleRate\"");
        }
    } else if (!readyLine_) {
        // The rate check and the speaker poller start after "ready".
        return problem(n, inQuotes(type) + " before \"ready\"");
    } else if (type == "sampleRateChanged") {
        const double from = line["fromSampleRate"].get<double>();
        const double to = line["toSampleRate"].get<double>();
        if (inputRate_ && from != *inputRate_) {
            problem(n, "\"fromSampleRate\" " + number(line["fromSampleRate"]) +
                           " is not the rate in force (" + json(*inputRate_).dump() + ")");
        } else if (from == to) {
            problem(n, "\"fromSampleRate\" and \"toSampleRate\" are the same");
        }
        inputRate_ = to;
    } else if (speakerLine && !speakersAnnounced_) {
        return problem(n, inQuotes(type) + " although \"ready\" on line " +
                              std::to_string(*readyLine_) + " has no \"speakerIntervalMs\"");
    }

    if (!speakerLine) return;
    const auto t = line["t"].get<std::int64_t>();
    if (!summary_.firstPollMs) summary_.firstPollMs = t;
    summary_.lastPollMs = t;
    const std::string app = line["app"].is_string() ? line["app"].get<std::string>() : "";
    if (type == "speaker-state") {
        lastPoll_ = Poll{t, app, line["window_state"] == "ok", false};
        return;
    }
    // A roster is written right after the "ok" state line of its own poll.
    if (!lastPoll_ || lastPoll_->t != t || lastPoll_->app != app || !lastPoll_->ok) {
        return problem(
            n,
            "\"speaker-roster\" does not follow an \"ok\" \"speaker-state\" of the same poll (t " +
                std::to_string(t) + ", app " + inQuotes(app) + ")");
    }
    if (lastPoll_->rosterWritten)
        return problem(n, "second \"speaker-roster\" for the poll at t " + std::to_string(t));
    lastPoll_->rosterWritten = true;
}

void EventLog::followWindowOrder(const json& line, const std::string& event) {
    const std::uint64_t n = summary_.lines;
    const WindowEventKind& kind = *findWindowEvent(event);
    const std::string app = line.contains("app") ? line["app"].get<std::string>() : "";
    if (line.contains("detail")) {
        std::string text = event + ": " + printable(line["detail"].get<std::string>(), 300);
        if (line.contains("osStatus"))
            text += " (osStatus " + line["osStatus"].get<std::string>() + ")";
        summary_.failures.push_back({n, std::move(text)});
    }

    if (summary_.finalEvent) {
        return problem(n, inQuotes(event) + " after the final event " +
                              inQuotes(summary_.finalEvent->kind) + " on line " +
                              std::to_string(summary_.finalEvent->line));
    }
    if (kind.exitStatus) {
        summary_.finalEvent = LineKind{n, event};
        summary_.exitStatus = kind.exitStatus;
    }
    // "resumed" and its "switched" are written by the same poll, one after the other.
    if (resumedLine_ && event != "switched") {
        problem(n, "\"resumed\" on line " + std::to_string(*resumedLine_) +
                       " is not followed by \"switched\"");
        resumedLine_.reset();
    }

    const std::string beforeStartUp =
        inQuotes(event) + " before start-up reported \"capturing\" or \"paused\"";
    if (kind.startupFailure) {
        if (summary_.validLines > 1)
            problem(n, "start-up failure " + inQuotes(event) + " after other events");
    } else if (event == "capturing") {
        if (capture_ != Capture::notStarted) problem(n, "\"capturing\" after start-up");
        capture_ = Capture::capturing;
    } else if (event == "paused") {
        if (capture_ == Capture::paused) problem(n, "\"paused\" while already paused");
        capture_ = Capture::paused;
    } else if (event == "resumed") {
        if (capture_ != Capture::paused) problem(n, "\"resumed\" while not paused");
        capture_ = Capture::capturing;
        resumedLine_ = n;
        resumedApp_ = app;
    } else if (event == "switched") {
        if (resumedLine_) {
            if (app != resumedApp_)
                problem(n, "\"switched\" names another app than the \"resumed\" before it");
            resumedLine_.reset();
        } else if (capture_ == Capture::notStarted) {
            problem(n, beforeStartUp);
        } else if (capture_ == Capture::paused) {
            problem(n, "\"switched\" while paused, without \"resumed\"");
        }
    } else if (event == "frontmost-unresolvable") {
        if (capture_ == Capture::notStarted) problem(n, beforeStartUp);
        if (unresolvable_)
            problem(n, "\"frontmost-unresolvable\" again without \"frontmost-resolved\"");
        unresolvable_ = true;
    } else if (event == "frontmost-resolved") {
        if (capture_ == Capture::notStarted) problem(n, beforeStartUp);
        if (!unresolvable_)
            problem(n, "\"frontmost-resolved\" without \"frontmost-unresolvable\" before it");
        unresolvable_ = false;
    } else if (event == "stopped" || event == "empty-recording" || event == "finalize-failed") {
        if (capture_ == Capture::notStarted) problem(n, beforeStartUp);
    }
}

void EventLog::finish() {
    if (resumedLine_) problem(*resumedLine_, "\"resumed\" is not followed by \"switched\"");
    resumedLine_.reset();
}

}  // namespace tovik::inspect
