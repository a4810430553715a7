// Starting the helpers, reading their pipes, finding them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "movie_fixtures.h"
#include "tools/record/linux/child_process.h"
#include "tools/record/linux/helper_locator.h"
#include "tools/record/linux/inbound_queue.h"
#include "tools/record/linux/stream_readers.h"

namespace tovik::record {
namespace {

using namespace std::chrono_literals;

std::string readAll(int descriptor) {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(descriptor);
    return text;
}

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

ChildProcess::Started start(const std::vector<std::string>& command) {
    auto started = ChildProcess::start(command[0], {command.begin() + 1, command.end()});
    if (auto* problem = std::get_if<std::string>(&started)) ADD_FAILURE() << *problem;
    return std::move(std::get<ChildProcess::Started>(started));
}

TEST(ChildProcessTest, PipesExitStatusAndProcessGroup) {
    auto child = start({"/bin/sh", "-c", "echo out; echo err >&2; read line; exit 3"});
    EXPECT_EQ(::getpgid(child.process.pid()), child.process.pid());  // a group of its own
    EXPECT_EQ(readAll(child.output), "out\n");
    EXPECT_EQ(readAll(child.lines), "err\n");
    HelperExit exit;
    for (int i = 0; i < 500 && !child.process.poll(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(child.process.poll());
    EXPECT_EQ(child.process.poll()->status, 3);  // its standard input was /dev/null
}

TEST(ChildProcessTest, TheChildGetsSignalsAlthoughThisProcessBlocksThem) {
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    auto child = start({"/bin/sleep", "30"});
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(child.output);
    ::close(child.lines);
    child.process.signal(SIGTERM);
    for (int i = 0; i < 500 && !child.process.poll(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(child.process.poll());
    EXPECT_EQ(child.process.poll()->signal, SIGTERM);
}

TEST(ChildProcessTest, AProgramThatCannotRunIsReported) {
    auto started = ChildProcess::start("/nonexistent/tovik-audio-tap", {});
    ASSERT_TRUE(std::holds_alternative<std::string>(started));
    EXPECT_NE(std::get<std::string>(started).find("No such file"), std::string::npos);
}

// This program killed outright (here a forked copy that ends without cleaning up): its
// helper gets SIGTERM from the kernel and does not outlive it.
TEST(ChildProcessTest, AHelperDoesNotOutliveItsHost) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t host = ::fork();
    if (host == 0) {
        auto started = ChildProcess::start("/bin/sleep", {"30"});
        pid_t pid = std::get<ChildProcess::Started>(started).process.pid();
        (void)!::write(report[1], &pid, sizeof pid);
        ::_exit(0);  // no destructor runs
    }
    ::close(report[1]);
    pid_t helper = 0;
    ASSERT_EQ(::read(report[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
    ::close(report[0]);
    ::waitpid(host, nullptr, 0);
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        std::this_thread::sleep_for(10ms);
        ended = gone(helper);  // reaped by init once the orphan died
    }
    EXPECT_TRUE(ended);
    if (!ended) ::kill(helper, SIGKILL);
}

template <typename Item>
std::optional<Item> nextOf(InboundQueue& queue, std::deque<Inbound>& waiting,
                           std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        while (!waiting.empty()) {
            Inbound item = std::move(waiting.front());
            waiting.pop_front();
            if (auto* wanted = std::get_if<Item>(&item)) return std::move(*wanted);
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
        waiting = queue.takeAll();
    }
}

TEST(StreamReadersTest, EachLineArrivesWhenWrittenAndLongLinesWhole) {
    int lines[2];
    ASSERT_EQ(::pipe(lines), 0);
    InboundQueue queue(1 << 20);
    std::deque<Inbound> waiting;
    {
        StreamReaders readers(queue, {-1, lines[0]}, {});
        (void)!::write(lines[1], "first\n", 6);
        // Seen while the writer still holds the pipe open.
        auto first = nextOf<LineArrived>(queue, waiting, 2000ms);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->text, "first");
        EXPECT_EQ(first->helper, Helper::audioTap);
        EXPECT_GT(first->arrivalMs, 1'600'000'000'000);

        // 200 kB in pieces, as a pipe delivers a long line.
        const std::string longLine(200'000, 'x');
        for (std::size_t at = 0; at < longLine.size(); at += 30'000) {
            (void)!::write(lines[1], longLine.data() + at,
                           std::min<std::size_t>(30'000, longLine.size() - at));
            std::this_thread::sleep_for(2ms);
        }
        (void)!::write(lines[1], "\nlast", 5);
        ::close(lines[1]);
        auto second = nextOf<LineArrived>(queue, waiting, 2000ms);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->text, longLine);
        auto last = nextOf<LineArrived>(queue, waiting, 2000ms);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->text, "last");
        EXPECT_FALSE(last->complete);
        auto ended = nextOf<StreamEnded>(queue, waiting, 2000ms);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->lines);
        EXPECT_EQ(ended->problem, "");
    }
}

TEST(StreamReadersTest, RecordsPassThroughAndABrokenStreamSaysWhere) {
    int audio[2], video[2];
    ASSERT_EQ(::pipe(audio), 0);
    ASSERT_EQ(::pipe(video), 0);
    InboundQueue queue(1 << 20);
    {
        StreamReaders readers(queue, {audio[0], -1}, {video[0], -1});
        std::vector<std::uint8_t> frame(8 + 3840, 0);
        frame[7] = 42;  // capture time 42 ms
        (void)!::write(audio[1], frame.data(), frame.size());
        (void)!::write(audio[1], frame.data(), 100);  // then a cut-off record
        ::close(audio[1]);
        const auto records = test::windowTapRecords(3, 3, 1000, 100);
        for (const auto& record : records) {
            std::vector<std::uint8_t> bytes(17);
            const std::uint32_t length = static_cast<std::uint32_t>(13 + record.payload.size());
            for (int i = 0; i < 4; ++i)
                bytes[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
            bytes[4] = record.type;
            bytes.insert(bytes.end(), record.payload.begin(), record.payload.end());
            (void)!::write(video[1], bytes.data(), bytes.size());
        }
        ::close(video[1]);
    }
    // The readers are joined: everything they read is in the queue, in whatever order the
    // two threads pushed it.
    std::vector<std::int64_t> frameTimes;
    int segments = 0;
    std::vector<std::string> problems;
    for (Inbound& item : queue.takeAll()) {
        if (auto* frame = std::get_if<AudioFrameArrived>(&item))
            frameTimes.push_back(frame->frame.captureMs.value_or(-1));
        segments += std::holds_alternative<SegmentArrived>(item);
        if (auto* ended = std::get_if<StreamEnded>(&item)) problems.push_back(ended->problem);
    }
    EXPECT_EQ(frameTimes, std::vector<std::int64_t>{42});
    EXPECT_EQ(segments, 2);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_TRUE(problems[0].find("truncated") != std::string::npos ||
                problems[1].find("truncated") != std::string::npos);
}

TEST(HelperLocatorTest, BesideThisProgramFirstThenPath) {
    const std::string root = test::temporaryDirectory();
    for (const char* directory : {"/own", "/path1", "/path2"})
        std::filesystem::create_directory(root + directory);
    auto makeProgram = [](const std::string& path, bool executable) {
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), executable ? 0755 : 0644);
    };
    makeProgram(root + "/path1/tovik-audio-tap", false);  // not executable: passed over
    makeProgram(root + "/path2/tovik-audio-tap", true);
    const std::string path = root + "/path1:" + root + "/path2";
    EXPECT_EQ(locateHelperFrom("tovik-audio-tap", root + "/own", path.c_str()),
              root + "/path2/tovik-audio-tap");
    makeProgram(root + "/own/tovik-audio-tap", true);
    EXPECT_EQ(locateHelperFrom("tovik-audio-tap", root + "/own", path.c_str()),
              root + "/own/tovik-audio-tap");
    EXPECT_EQ(locateHelperFrom("tovik-window-tap", root + "/own", path.c_str()), std::nullopt);
    EXPECT_EQ(locateHelperFrom("tovik-window-tap", root + "/own", nullptr), std::nullopt);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tovik::record
