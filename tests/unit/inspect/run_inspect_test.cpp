#include "tools/inspect/run_inspect.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/unit/inspect/stream_fixtures.h"

namespace tovik::inspect {
namespace {

namespace fs = std::filesystem;
using fixtures::audioRecord;
using fixtures::audioStream;
using fixtures::initRecord;
using fixtures::mediaRecord;

// A private directory for the files of one test, removed afterwards.
class RunInspect : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tovik-inspect-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    int run(const std::vector<std::string>& words, const std::string& standardInput = "") {
        std::istringstream in(standardInput);
        out_.str("");
        err_.str("");
        return runInspect(words, in, out_, err_);
    }

    fs::path dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(RunInspect, AudioStreamBecomesAWavFile) {
    const std::string in = file("a.raw", audioStream({1000, 1020, 1040, 1200}));
    ASSERT_EQ(run({"audio", "--timestamps", in, path("a.wav")}), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
    const std::string wav = contents(path("a.wav"));
    ASSERT_EQ(wav.size(), 58u + 4 * 3840);
    EXPECT_EQ(wav.substr(58, 3840), audioRecord(std::nullopt, 0.25f));
    const std::string report = out_.str();
    EXPECT_NE(report.find("frames: 4 (3848 bytes each)"), std::string::npos) << report;
    EXPECT_NE(report.find("duration: 0.080 s"), std::string::npos) << report;
    EXPECT_NE(
        report.find("gaps (steps more than 5 ms off 20 ms): 1, largest +160 ms before frame 3"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("first 1000 (1970-01-01 00:00:01.000 UTC), last 1200"), std::string::npos)
        << report;
    EXPECT_NE(report.find("peak: 0.25 (-12.0 dBFS)"), std::string::npos) << report;
}

TEST_F(RunInspect, SegmentRecordsBecomeOneMp4) {
    const std::string records = initRecord(0, 5000) + mediaRecord(1, 5000) + mediaRecord(2, 7000);
    const std::string in = file("v.rec", records);
    ASSERT_EQ(run({"video", in, path("v.mp4")}), 0) << err_.str();
    EXPECT_EQ(contents(path("v.mp4")),
              fixtures::initPayload + fixtures::mediaPayload + fixtures::mediaPayload);
    EXPECT_NE(out_.str().find("records: 3 (1 init, 2 media)"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("init segment first: yes"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("segment durations: 1, min 2.000 s"), std::string::npos)
        << out_.str();
}

TEST_F(RunInspect, EventLogFromStandardInput) {
    const std::string log =
        "{\"event\":\"capturing\",\"app\":\"A\"}\n{\"event\":\"stopped\",\"segments\":\"4\"}\n";
    ASSERT_EQ(run({"events", "-"}, log), 0) << err_.str();
    EXPECT_NE(out_.str().find("ends with: line 2 \"stopped\" (exit status 0)"), std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find("problems: 0"), std::string::npos) << out_.str();
}

TEST_F(RunInspect, MalformedInputNamesWhereAndFails) {
    std::string shortLength = mediaRecord(1, 0);
    shortLength[3] = 5;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string bytes;
        const char* message;
        std::string keptOutput;  // what the output file holds afterwards
    };
    const std::string init = initRecord(0, 0);  // 53 bytes
    const Case cases[] = {
        {"truncated audio frame",
         {"audio"},
         audioRecord(std::nullopt, 0.5f) + audioRecord(std::nullopt, 0.5f).substr(0, 3839),
         "a.in: truncated frame record at byte offset 3840: 3839 of 3840 bytes",
         ""},
        {"truncated record header",
         {"video"},
         init + std::string(5, '\0'),
         "a.in: truncated record at byte offset 53: header has 5 of 17 bytes",
         fixtures::initPayload},
        {"length below 13",
         {"video"},
         init + shortLength,
         "a.in: record at byte offset 53: length field 5 is below 13",
         fixtures::initPayload},
        {"length past the end",
         {"video"},
         init + mediaRecord(1, 0).substr(0, 40),
         "a.in: truncated record at byte offset 53: length field 73 runs past the end",
         fixtures::initPayload},
        {"media before init",
         {"video"},
         mediaRecord(0, 0) + init,
         "a.in: media record at byte offset 0 before the initialization segment",
         ""},
        {"second init",
         {"video"},
         init + mediaRecord(1, 0) + init,
         "a.in: second initialization segment at byte offset 130",
         fixtures::initPayload + fixtures::mediaPayload},
        {"invalid JSON",
         {"events"},
         "{\"event\":\"no-displays\"}\n{\"event\"\n",
         "a.in:2: invalid JSON",
         ""},
        {"unknown kind",
         {"events"},
         "{\"type\":\"started\"}\n",
         "a.in:1: unknown \"type\" \"started\"",
         ""},
        {"missing member",
         {"events"},
         "{\"event\":\"capturing\"}\n",
         "a.in:1: missing member \"app\"",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = c.options;
        words.push_back(file("a.in", c.bytes));
        if (words[0] != "events") words.push_back(path("a.out"));
        EXPECT_EQ(run(words), 1);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        if (words[0] == "video") {
            EXPECT_EQ(contents(path("a.out")), c.keptOutput);
        } else if (words[0] == "audio") {
            EXPECT_EQ(contents(path("a.out")).size(), 58u + 3840);  // the whole frame
        }
    }
}

TEST_F(RunInspect, UsageErrorsExit64WithAUsageLine) {
    const std::string in = file("in", "");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"play"},
        {"audio", in},
        {"audio", "--timestamp", in, path("o.wav")},
        {"video", "--timestamps", in, path("o.mp4")},
        {"video", in, path("o.mp4"), "extra"},
        {"events"},
        {"audio", in, in},
        {"video", in, "-"},
    };
    for (const auto& words : cases) {
        SCOPED_TRACE(testing::PrintToString(words));
        EXPECT_EQ(run(words), 64);
        EXPECT_NE(err_.str().find("usage: tovik-inspect audio [--timestamps] <in> <out.wav>"),
                  std::string::npos);
        EXPECT_EQ(out_.str(), "");
    }
    EXPECT_EQ(contents(in), "");  // not overwritten
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out_.str().find("usage:"), std::string::npos);
}

TEST_F(RunInspect, FilesThatCannotBeOpenedExit2) {
    EXPECT_EQ(run({"events", path("missing.log")}), 2);
    EXPECT_NE(err_.str().find("cannot open " + path("missing.log")), std::string::npos)
        << err_.str();
    EXPECT_EQ(run({"video", file("v.rec", ""), path("no-such-dir/v.mp4")}), 2);
    EXPECT_NE(err_.str().find("cannot create"), std::string::npos) << err_.str();
    EXPECT_EQ(run({"events", dir_.string()}), 2);  // a directory cannot be read as a file
}

}  // namespace
}  // namespace tovik::inspect
