#include "core/frame/status_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "backends/fake/audio/memory_sink.h"
#include "core/frame/error_exit.h"

namespace tovik {
namespace {

TEST(StatusWriter, WritesOneCompactLineInOneWrite) {
    MemorySink sink;
    StatusWriter writer(sink);
    StatusRecord record = StatusRecord::object();
    record["type"] = "speaker-state";
    record["n"] = -3;
    record["rate"] = 44100.5;
    record["list"] = {1, "two"};
    record["nested"] = {{"absent", nullptr}, {"yes", true}};
    record["text"] = "Zo\xc3\xab \"q\"";
    writer.emitStatus(record);
    ASSERT_EQ(sink.chunks().size(), 1u);
    EXPECT_EQ(sink.text(),
              "{\"type\":\"speaker-state\",\"n\":-3,\"rate\":44100.5,\"list\":[1,\"two\"],"
              "\"nested\":{\"absent\":null,\"yes\":true},\"text\":\"Zo\xc3\xab \\\"q\\\"\"}\n");
}

TEST(StatusWriter, RecordWithInvalidUtf8WritesNothing) {
    const std::string invalid[] = {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"};
    for (const std::string& text : invalid) {
        MemorySink sink;
        StatusWriter writer(sink);
        StatusRecord inValue = StatusRecord::object();
        inValue["type"] = "x";
        inValue["name"] = text;
        writer.emitStatus(inValue);
        StatusRecord inKey = StatusRecord::object();
        inKey["type"] = "x";
        inKey[text] = 1;
        writer.emitStatus(inKey);
        EXPECT_EQ(sink.attempts(), 0u);
        // The writer goes on working.
        writer.emitStatus(StatusRecord{{"type", "after"}});
        EXPECT_EQ(sink.text(), "{\"type\":\"after\"}\n");
    }
}

TEST(StatusWriter, ConcurrentEmittersNeverInterleave) {
    MemorySink sink;
    StatusWriter writer(sink);
    constexpr int threads = 4;
    constexpr int perThread = 250;
    std::vector<std::thread> emitters;
    for (int t = 0; t < threads; ++t) {
        emitters.emplace_back([&writer, t] {
            for (int i = 0; i < perThread; ++i) {
                writer.emitStatus(StatusRecord{{"type", "t"}, {"thread", t}, {"i", i},
                                               {"pad", std::string(200, 'a' + t)}});
            }
        });
    }
    for (std::thread& emitter : emitters) emitter.join();
    EXPECT_FALSE(sink.overlapped());
    const std::vector<std::string> chunks = sink.chunks();
    ASSERT_EQ(chunks.size(), static_cast<std::size_t>(threads * perThread));
    std::vector<int> next(threads, 0);
    for (const std::string& chunk : chunks) {
        ASSERT_EQ(chunk.find('\n'), chunk.size() - 1);
        const auto parsed = nlohmann::json::parse(chunk);
        const int t = parsed["thread"];
        EXPECT_EQ(parsed["i"], next[t]++);  // each thread's lines keep their order
        EXPECT_EQ(parsed["pad"], std::string(200, 'a' + t));
    }
}

struct ErrorCase {
    std::string stage;
    std::int32_t status;
    StatusRecord extras;
    std::string line;
};

class ReportErrorAndExit : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReportErrorAndExit, WritesTheLineThenTearsDownAndGivesStatusOne) {
    const ErrorCase& c = GetParam();
    MemorySink sink;
    StatusWriter writer(sink);
    int teardowns = 0;
    std::size_t linesAtTeardown = 0;
    const int exitStatus = reportErrorAndExit(
        writer,
        [&] {
            ++teardowns;
            linesAtTeardown = sink.chunks().size();
        },
        c.stage, c.status, c.extras);
    EXPECT_EQ(exitStatus, 1);
    EXPECT_EQ(teardowns, 1);
    EXPECT_EQ(linesAtTeardown, 1u);
    EXPECT_EQ(sink.text(), c.line + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportErrorAndExit,
    ::testing::Values(
        ErrorCase{"defaultOutputUID", -1, StatusRecord::object(),
                  R"({"type":"error","stage":"defaultOutputUID","status":-1})"},
        // Negative platform codes stay negative; no unsigned wrap-around.
        ErrorCase{"deviceStart", INT32_MIN, StatusRecord::object(),
                  R"({"type":"error","stage":"deviceStart","status":-2147483648})"},
        ErrorCase{"createProcessTap", 560947818, StatusRecord::object(),
                  R"({"type":"error","stage":"createProcessTap","status":560947818})"},
        ErrorCase{"unusableSampleRate", -1,
                  StatusRecord{{"expectedSampleRate", 48000},
                               {"actualSampleRate", 2000.0},
                               {"message", "m"}},
                  R"({"type":"error","stage":"unusableSampleRate","status":-1,)"
                  R"("expectedSampleRate":48000,"actualSampleRate":2000.0,"message":"m"})"},
        // Extras replace base members of the same key.
        ErrorCase{"s", 5, StatusRecord{{"status", "x"}, {"type", "other"}},
                  R"({"type":"other","stage":"s","status":"x"})"}));

}  // namespace
}  // namespace tovik
