#include "tools/inspect/event_log.h"
#include "tools/inspect/inspect_commands.h"
#include "tools/inspect/line_reader.h"
#include "tools/inspect/report_format.h"

namespace tovik::inspect {

namespace {

// No status or event line comes near this; it bounds the memory a file without line
// feeds can take.
constexpr std::size_t maxLineBytes = 1 << 20;

const char* sourceName(EventSource source) {
    switch (source) {
        case EventSource::audioTap:
            return "tovik-audio-tap status lines";
        case EventSource::windowTap:
            return "tovik-window-tap event lines";
        case EventSource::unknown:
            break;
    }
    return "unknown (no well-formed line)";
}

void printEventsReport(const EventLogSummary& s, std::ostream& out) {
    out << "log: " << sourceName(s.source) << "\n";
    out << "lines: " << s.lines << " (" << s.validLines << " well-formed)\n";
    if (!s.counts.empty()) {
        out << "kinds:";
        const char* separator = " ";
        for (const auto& [kind, count] : s.counts) {
            out << separator << kind << " " << count;
            separator = ", ";
        }
        out << "\n";
    }
    if (s.first) out << "first: line " << s.first->line << " \"" << s.first->kind << "\"\n";
    if (s.last) out << "last: line " << s.last->line << " \"" << s.last->kind << "\"\n";
    if (s.firstPollMs) {
        out << "speaker polls: first t " << formatWallClock(*s.firstPollMs) << ", last t "
            << formatWallClock(*s.lastPollMs) << "\n";
    }
    out << "reported failures: " << s.failures.size() << "\n";
    for (const LineProblem& failure : s.failures)
        out << "  line " << failure.line << ": " << failure.message << "\n";
    if (s.finalEvent) {
        out << "ends with: line " << s.finalEvent->line << " \"" << s.finalEvent->kind
            << "\" (exit status " << *s.exitStatus << ")\n";
    } else if (s.source == EventSource::windowTap) {
        out << "ends with: no final event (the program was still running, or was killed)\n";
    }
    out << "problems: " << s.problemCount << "\n";
}

}  // namespace

int inspectEvents(CommandStreams streams) {
    LineReader reader(streams.in, maxLineBytes);
    EventLog log;
    std::string text;
    bool terminated = true;
    int status = exitValid;
    for (bool reading = true; reading;) {
        switch (reader.next(text, terminated)) {
            case LineReader::Status::line:
                log.addLine(text, terminated);
                break;
            case LineReader::Status::tooLong:
                log.addOverlongLine(maxLineBytes);
                break;
            case LineReader::Status::end:
                reading = false;
                break;
            case LineReader::Status::error:
                streams.errors << "tovik-inspect: " << streams.name << ": read failed after line "
                               << reader.lineNumber() << "\n";
                status = exitFileError;
                reading = false;
                break;
        }
    }
    log.finish();

    const EventLogSummary& summary = log.summary();
    for (const LineProblem& problem : summary.problems) {
        streams.errors << "tovik-inspect: " << streams.name << ":" << problem.line << ": "
                       << problem.message << "\n";
    }
    if (summary.problemCount > summary.problems.size()) {
        streams.errors << "tovik-inspect: " << streams.name << ": ... and "
                       << summary.problemCount - summary.problems.size() << " more problems\n";
    }
    printEventsReport(summary, streams.report);
    if (status == exitValid && summary.problemCount > 0) status = exitMalformed;
    return status;
}

}  // namespace tovik::inspect
