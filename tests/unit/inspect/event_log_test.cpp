#include "tools/inspect/event_log.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/inspect/line_reader.h"

namespace tovik::inspect {
namespace {

EventLogSummary validate(const std::vector<std::string>& lines) {
    EventLog log;
    for (const std::string& line : lines) log.addLine(line, true);
    log.finish();
    return log.summary();
}

std::string problemsOf(const EventLogSummary& s) {
    std::string text;
    for (const LineProblem& p : s.problems)
        text += std::to_string(p.line) + ": " + p.message + "\n";
    return text;
}

const std::string ready =
    R"({"type":"ready","sampleRate":48000,"inputSampleRate":44100,"channels":1,"frameBytes":3840,"inputChannels":2})";
const std::string readyWithOptions =
    R"({"type":"ready","sampleRate":48000,"inputSampleRate":48000.5,"channels":1,"frameBytes":3840,"inputChannels":2,"speakerIntervalMs":300,"timestamps":true,"captureTimeBytes":8})";

TEST(EventLog, AcceptsEveryKindOfLine) {
    const std::vector<std::vector<std::string>> logs = {
        {R"({"type":"argumentIgnored","argument":""})",
         R"({"argument":"--speakers 49","type":"argumentIgnored"})", readyWithOptions,
         R"({"type":"speaker-state","t":1700000000000,"app":null,"ok":false,"window_state":"no-access","speaking":[],"self_excluded":false})",
         R"({"type":"speaker-state","t":1700000000200,"app":"teams","ok":true,"window_state":"ok","speaking":["Ann","Bo"],"self_excluded":true})",
         R"({"type":"speaker-roster","t":1700000000200,"app":"teams","participants":[{"name":"Ann","muted":false,"role":null},{"name":"Bo","muted":null,"role":"Organizer"}]})",
         R"({"type":"sampleRateChanged","fromSampleRate":48000.5,"toSampleRate":44100})",
         R"({"type":"speaker-state","t":1700000000400,"app":"meet","ok":false,"window_state":"unknown-layout","speaking":[],"self_excluded":false})",
         R"({"type":"error","stage":"unusableSampleRate","status":-1,"previousSampleRate":44100,"actualSampleRate":2000,"message":"m"})"},
        {R"({"type":"error","stage":"unusableSampleRate","status":-1,"expectedSampleRate":48000,"actualSampleRate":2000,"message":"m"})"},
        {R"({"type":"error","stage":"createProcessTap","status":-2147483648})"},
        {ready, R"({"type":"error","stage":"captureLost","status":6})"},
        {R"({"event":"capturing","app":"Firefox"})",
         R"({"event":"frontmost-unresolvable","app":"?"})",
         R"({"event":"frontmost-resolved","app":"Firefox"})",
         R"({"event":"paused","app":"KeePassXC"})", R"({"event":"resumed","app":"Terminal"})",
         R"({"event":"switched","app":"Terminal"})", R"({"event":"switched","app":"Files"})",
         R"({"event":"finalize-failed","detail":"x","osStatus":"-12345"})"},
        {R"({"event":"paused","app":"Mail"})", R"({"event":"empty-recording"})"},
        {R"({"event":"capturing","app":"A"})", R"({"event":"stopped","segments":"0"})"},
        {R"({"event":"capturing","app":"A"})",
         R"({"event":"stream-failed","detail":"cannot capture"})"},
        {R"({"event":"permission-error","detail":"no X display"})"},
        {R"({"event":"no-sources","detail":"Screen Recording permission is most likely not granted"})"},
        {R"({"event":"usage-error","detail":"expected no arguments; segments are written to stdout"})"},
        {R"({"event":"no-frontmost-window"})"},
        {R"({"event":"no-displays"})"},
        {R"({"event":"start-writing-failed","detail":"unknown"})"},
    };
    for (const auto& lines : logs) {
        SCOPED_TRACE(lines.front());
        const EventLogSummary s = validate(lines);
        EXPECT_EQ(s.problemCount, 0u) << problemsOf(s);
        EXPECT_EQ(s.validLines, lines.size());
    }
}

TEST(EventLog, RejectsMalformedLinesNamingTheirNumber) {
    struct Case {
        const char* name;
        std::string line;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", "empty line"},
        {"invalid JSON", R"({"type":"ready")", "invalid JSON: parse error at line 1, column 16"},
        {"two objects", R"({"event":"no-displays"}{})", "invalid JSON"},
        {"NUL after the object", std::string("{\"event\":\"no-displays\"}\0x", 25),
         "a NUL byte at column 24"},
        {"invalid UTF-8", "{\"event\":\"capturing\",\"app\":\"\xff\"}", "invalid JSON"},
        {"number beyond a double", R"({"type":"ready","x":48e615})", "invalid JSON: number overflow"},
        {"not an object", "[1,2]", "not a JSON object but array"},
        {"not compact", R"({"event": "no-displays"})", "not compact: white space at column 10"},
        {"trailing carriage return", "{\"event\":\"no-displays\"}\r",
         "not compact: white space at column 24"},
        {"member twice", R"({"event":"no-displays","event":"no-sources"})",
         "member \"event\" appears twice"},
        {"neither key", R"({"kind":"ready"})",
         "has neither \"type\" (audio tap) nor \"event\" (window tap)"},
        {"both keys", R"({"type":"ready","event":"stopped"})", "has both \"type\" and \"event\""},
        {"unknown type", R"({"type":"hello"})", "unknown \"type\" \"hello\""},
        {"type not text", R"({"type":7})", "member \"type\" is not a string"},
        {"missing member", R"({"type":"error","status":-1})", "missing member \"stage\""},
        {"wrong member type", R"({"type":"error","stage":"tapUID","status":"-1"})",
         "member \"status\" is not a 32-bit integer"},
        {"status beyond 32 bits", R"({"type":"error","stage":"tapUID","status":4294967295})",
         "member \"status\" is not a 32-bit integer"},
        {"extras on another stage",
         R"({"type":"error","stage":"tapUID","status":-1,"message":"m"})",
         "unexpected member \"message\""},
        {"both sample-rate extras",
         R"({"type":"error","stage":"unusableSampleRate","status":-1,"expectedSampleRate":48000,"previousSampleRate":44100,"actualSampleRate":2,"message":"m"})",
         "needs exactly one of"},
        {"ready with wrong frame size",
         R"({"type":"ready","sampleRate":48000,"inputSampleRate":44100,"channels":1,"frameBytes":3848,"inputChannels":2})",
         "\"frameBytes\" is 3848, not 3840"},
        {"ready sample rate as a float",
         R"({"type":"ready","sampleRate":48000.0,"inputSampleRate":44100,"channels":1,"frameBytes":3840,"inputChannels":2})",
         "member \"sampleRate\" is not an integer"},
        {"timestamps without capture-time bytes",
         R"({"type":"ready","sampleRate":48000,"inputSampleRate":44100,"channels":1,"frameBytes":3840,"inputChannels":2,"timestamps":true})",
         "must appear together"},
        {"microphone other than true",
         R"({"type":"ready","sampleRate":48000,"inputSampleRate":44100,"channels":1,"frameBytes":3840,"inputChannels":2,"microphone":false})",
         "\"microphone\" is false, not true"},
        {"interval out of range",
         R"({"type":"ready","sampleRate":48000,"inputSampleRate":44100,"channels":1,"frameBytes":3840,"inputChannels":2,"speakerIntervalMs":49})",
         "outside 50 to 5000"},
        {"unknown window state",
         R"({"type":"speaker-state","t":1,"app":null,"ok":false,"window_state":"noMeeting","speaking":[],"self_excluded":false})",
         "unknown \"window_state\" \"noMeeting\""},
        {"app missing in state closed",
         R"({"type":"speaker-state","t":1,"app":null,"ok":false,"window_state":"closed","speaking":[],"self_excluded":false})",
         "\"app\" must name the application"},
        {"ok disagrees",
         R"({"type":"speaker-state","t":1,"app":"meet","ok":false,"window_state":"ok","speaking":[],"self_excluded":false})",
         "\"ok\" disagrees with \"window_state\""},
        {"speaking while minimized",
         R"({"type":"speaker-state","t":1,"app":"meet","ok":false,"window_state":"minimized","speaking":["A"],"self_excluded":false})",
         "\"speaking\" must be empty"},
        {"speaking not text",
         R"({"type":"speaker-state","t":1,"app":"meet","ok":true,"window_state":"ok","speaking":[1],"self_excluded":false})",
         "member \"speaking\" is not an array of strings"},
        {"participant without muted",
         R"({"type":"speaker-roster","t":1,"app":"meet","participants":[{"name":"A","role":null}]})",
         "participant 1: missing member \"muted\""},
        {"roster of an unknown app",
         R"({"type":"speaker-roster","t":1,"app":"zoom","participants":[]})",
         "\"app\" is \"zoom\""},
        {"unknown event", R"({"event":"hello"})", "unknown \"event\" \"hello\""},
        {"number value", R"({"event":"stopped","segments":3})",
         "member \"segments\" is not a string"},
        {"missing app", R"({"event":"switched"})", "missing member \"app\""},
        {"unexpected member", R"({"event":"no-displays","detail":"x"})",
         "unexpected member \"detail\""},
        {"segments not decimal", R"({"event":"stopped","segments":"-1"})",
         "\"segments\" is \"-1\", not a decimal count"},
        {"osStatus not decimal", R"({"event":"finalize-failed","detail":"x","osStatus":"0x10"})",
         "not a decimal integer"},
        {"wrong usage text", R"({"event":"usage-error","detail":"bad"})",
         "\"detail\" of \"usage-error\" is not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad line comes second, after a good one of the same program.
        const std::string first =
            c.line.find("\"event\"") != std::string::npos ? R"({"event":"no-displays"})" : ready;
        EventLog log;
        log.addLine(first, true);
        log.addLine(c.line, true);
        const EventLogSummary& s = log.summary();
        ASSERT_EQ(s.problemCount, 1u) << problemsOf(s);
        EXPECT_EQ(s.problems[0].line, 2u);
        EXPECT_NE(s.problems[0].message.find(c.message), std::string::npos)
            << s.problems[0].message;
        EXPECT_EQ(s.validLines, 1u);
    }
}

TEST(EventLog, ChecksTheOrderOfLines) {
    const std::string state =
        R"({"type":"speaker-state","t":5,"app":"teams","ok":true,"window_state":"ok","speaking":[],"self_excluded":false})";
    const std::string roster = R"({"type":"speaker-roster","t":5,"app":"teams","participants":[]})";
    const std::string capturing = R"({"event":"capturing","app":"A"})";
    const std::string paused = R"({"event":"paused","app":"P"})";
    const std::string resumed = R"({"event":"resumed","app":"B"})";
    const std::string switchedB = R"({"event":"switched","app":"B"})";
    const std::string stopped = R"({"event":"stopped","segments":"3"})";
    const std::string unresolvable = R"({"event":"frontmost-unresolvable","app":"?"})";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::uint64_t line;
        const char* message;
    };
    const Case cases[] = {
        {"argument after ready",
         {ready, R"({"type":"argumentIgnored","argument":"x"})"},
         2,
         "\"argumentIgnored\" after \"ready\" on line 1"},
        {"second ready", {ready, ready}, 2, "second \"ready\" (the first is on line 1)"},
        {"rate change before ready",
         {R"({"type":"sampleRateChanged","fromSampleRate":48000,"toSampleRate":44100})"},
         1,
         "before \"ready\""},
        {"rate change from another rate",
         {ready, R"({"type":"sampleRateChanged","fromSampleRate":48000,"toSampleRate":44100})"},
         2,
         "\"fromSampleRate\" 48000 is not the rate in force (44100.0)"},
        {"speaker line without the option",
         {ready, state},
         2,
         "although \"ready\" on line 1 has no \"speakerIntervalMs\""},
        {"roster without its state",
         {readyWithOptions, roster},
         2,
         "does not follow an \"ok\" \"speaker-state\" of the same poll"},
        {"roster of another poll",
         {readyWithOptions, state,
          R"({"type":"speaker-roster","t":6,"app":"teams","participants":[]})"},
         3,
         "does not follow"},
        {"two rosters in one poll",
         {readyWithOptions, state, roster, roster},
         4,
         "second \"speaker-roster\" for the poll at t 5"},
        {"second error",
         {R"({"type":"error","stage":"a","status":1})",
          R"({"type":"error","stage":"b","status":2})"},
         2,
         "second \"error\""},
        {"set-up error after ready",
         {ready, R"({"type":"error","stage":"deviceStart","status":-50})"},
         2,
         "\"error\" at stage \"deviceStart\" after \"ready\" on line 1"},
        {"capture lost before ready",
         {R"({"type":"error","stage":"captureLost","status":6})"},
         1,
         "\"error\" at stage \"captureLost\" before \"ready\""},
        {"running rate error without the previous rate",
         {ready,
          R"({"type":"error","stage":"unusableSampleRate","status":-1,"expectedSampleRate":48000,"actualSampleRate":2000,"message":"m"})"},
         2,
         "must carry \"previousSampleRate\""},
        {"start-up rate error with a previous rate",
         {R"({"type":"error","stage":"unusableSampleRate","status":-1,"previousSampleRate":48000,"actualSampleRate":2000,"message":"m"})"},
         1,
         "must carry \"expectedSampleRate\""},
        {"line after the final event",
         {capturing, stopped, paused},
         3,
         "\"paused\" after the final event \"stopped\" on line 2"},
        {"start-up failure late",
         {capturing, R"({"event":"no-displays"})"},
         2,
         "start-up failure \"no-displays\" after other events"},
        {"capturing twice", {capturing, capturing}, 2, "\"capturing\" after start-up"},
        {"paused twice", {paused, paused}, 2, "\"paused\" while already paused"},
        {"resumed while capturing",
         {capturing, resumed, switchedB},
         2,
         "\"resumed\" while not paused"},
        {"resumed without switched",
         {paused, resumed, stopped},
         3,
         "\"resumed\" on line 2 is not followed by \"switched\""},
        {"log ends after resumed",
         {paused, resumed},
         2,
         "\"resumed\" is not followed by \"switched\""},
        {"switched to another app than resumed",
         {paused, resumed, R"({"event":"switched","app":"C"})"},
         3,
         "names another app"},
        {"switched while paused", {paused, switchedB}, 2, "\"switched\" while paused"},
        {"follow event before start-up", {switchedB}, 1, "before start-up reported"},
        {"unresolvable twice",
         {capturing, unresolvable, unresolvable},
         3,
         "again without \"frontmost-resolved\""},
        {"resolved alone",
         {capturing, R"({"event":"frontmost-resolved","app":"A"})"},
         2,
         "without \"frontmost-unresolvable\" before it"},
        {"stopped before start-up", {stopped}, 1, "before start-up reported"},
        {"programs mixed", {capturing, ready}, 2, "an audio-tap status line in a window-tap log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EventLogSummary s = validate(c.lines);
        ASSERT_EQ(s.problemCount, 1u) << problemsOf(s);
        EXPECT_EQ(s.problems[0].line, c.line);
        EXPECT_NE(s.problems[0].message.find(c.message), std::string::npos)
            << s.problems[0].message;
    }
}

TEST(EventLog, SummarisesKindsFailuresAndTheEnd) {
    EventLog log;
    log.addLine(R"({"type":"argumentIgnored","argument":"-x"})", true);
    log.addLine(readyWithOptions, true);
    log.addLine("garbage", true);
    log.addLine(
        R"({"type":"speaker-state","t":100,"app":null,"ok":false,"window_state":"no-meeting","speaking":[],"self_excluded":false})",
        true);
    log.addLine(
        R"({"type":"error","stage":"unusableSampleRate","status":-1,"previousSampleRate":48000.5,"actualSampleRate":2000,"message":"m"})",
        true);
    log.addLine(
        R"({"type":"speaker-state","t":300,"app":null,"ok":false,"window_state":"no-meeting","speaking":[],"self_excluded":false})",
        false);
    log.addOverlongLine(1024);
    log.finish();
    const EventLogSummary& s = log.summary();
    EXPECT_EQ(s.source, EventSource::audioTap);
    EXPECT_EQ(s.lines, 7u);
    EXPECT_EQ(s.validLines, 5u);
    const std::map<std::string, std::uint64_t> counts = {
        {"argumentIgnored", 1}, {"ready", 1}, {"speaker-state", 2}, {"error", 1}};
    EXPECT_EQ(s.counts, counts);
    EXPECT_EQ(s.first->line, 1u);
    EXPECT_EQ(s.last->kind, "speaker-state");
    EXPECT_EQ(s.firstPollMs, 100);
    EXPECT_EQ(s.lastPollMs, 300);
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].line, 5u);
    EXPECT_EQ(s.failures[0].message, "error at stage \"unusableSampleRate\", status -1");
    EXPECT_EQ(s.exitStatus, 1);
    ASSERT_EQ(s.problemCount, 3u) << problemsOf(s);
    EXPECT_EQ(s.problems[0].line, 3u);
    EXPECT_EQ(s.problems[1].line, 6u);
    EXPECT_EQ(s.problems[1].message, "no line feed at the end (the line is cut off)");
    EXPECT_EQ(s.problems[2].line, 7u);
    EXPECT_EQ(s.problems[2].message, "longer than 1024 bytes");
}

TEST(EventLog, WindowTapFinalEventGivesTheExitStatus) {
    const std::pair<std::string, int> cases[] = {
        {R"({"event":"stopped","segments":"12"})", 0},
        {R"({"event":"empty-recording"})", 0},
        {R"({"event":"finalize-failed","detail":"disk"})", 5},
        {R"({"event":"stream-failed","detail":"gone"})", 8},
    };
    for (const auto& [final, status] : cases) {
        SCOPED_TRACE(final);
        const EventLogSummary s = validate({R"({"event":"capturing","app":"A"})", final});
        EXPECT_EQ(s.problemCount, 0u) << problemsOf(s);
        EXPECT_EQ(s.source, EventSource::windowTap);
        ASSERT_TRUE(s.finalEvent);
        EXPECT_EQ(s.finalEvent->line, 2u);
        EXPECT_EQ(s.exitStatus, status);
    }
}

TEST(LineReader, SplitsLinesAndSkipsOverlongOnes) {
    std::istringstream in("a\n\n" + std::string(20, 'x') + "\nbb\nlast");
    LineReader reader(in, 10);
    std::string text;
    bool terminated = false;
    const std::vector<std::tuple<LineReader::Status, std::string, bool>> expected = {
        {LineReader::Status::line, "a", true},     {LineReader::Status::line, "", true},
        {LineReader::Status::tooLong, "", true},   {LineReader::Status::line, "bb", true},
        {LineReader::Status::line, "last", false},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reader.next(text, terminated), std::get<0>(expected[i]));
        EXPECT_EQ(text, std::get<1>(expected[i]));
        EXPECT_EQ(terminated, std::get<2>(expected[i]));
        EXPECT_EQ(reader.lineNumber(), i + 1);
    }
    EXPECT_EQ(reader.next(text, terminated), LineReader::Status::end);
}

}  // namespace
}  // namespace tovik::inspect
