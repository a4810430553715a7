#include "backends/linux/system/file_descriptor_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace tovik {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
};

std::vector<std::byte> pattern(std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i * 7 + i / 251);
    return bytes;
}

std::vector<std::byte> readAll(int fd) {
    std::vector<std::byte> got;
    std::byte chunk[1000];  // small reads: the writer meets many partial writes
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

TEST(FileDescriptorSink, DeliversEverythingInOrderThroughAFullPipe) {
    for (const bool nonBlocking : {false, true}) {
        Pipe pipe;
        if (nonBlocking) fcntl(pipe.write, F_SETFL, fcntl(pipe.write, F_GETFL) | O_NONBLOCK);
        const auto bytes = pattern(1 << 20);  // far more than the pipe holds
        std::vector<std::byte> got;
        std::thread reader([&] { got = readAll(pipe.read); });
        {
            // The sink writes through an opening of the pipe of its own, closed with it.
            FileDescriptorSink sink(pipe.write);
            EXPECT_EQ(sink.write(bytes), WriteResult::ok) << nonBlocking;
            EXPECT_EQ(sink.write({}), WriteResult::ok);
        }
        close(pipe.write);
        pipe.write = -1;
        reader.join();
        EXPECT_EQ(got, bytes) << nonBlocking;
    }
}

TEST(FileDescriptorSink, ReportsAGoneReaderAsClosedAndOtherErrorsAsFailed) {
    std::signal(SIGPIPE, SIG_IGN);
    const auto bytes = pattern(3848);
    {
        Pipe pipe;
        close(pipe.read);
        pipe.read = -1;
        EXPECT_EQ(FileDescriptorSink(pipe.write).write(bytes), WriteResult::closed);
    }
    {
        Pipe pipe;  // the reader goes away while the writer waits for room
        std::thread closer([&] {
            std::byte chunk[100];
            (void)::read(pipe.read, chunk, sizeof chunk);
            close(pipe.read);
        });
        EXPECT_EQ(FileDescriptorSink(pipe.write).write(pattern(1 << 20)), WriteResult::closed);
        closer.join();
        pipe.read = -1;
    }
    const int readOnly = open("/dev/null", O_RDONLY);
    EXPECT_EQ(FileDescriptorSink(readOnly).write(bytes), WriteResult::failed);
    close(readOnly);
    EXPECT_EQ(FileDescriptorSink(-1).write(bytes), WriteResult::failed);
}

// A descriptor pair whose reader never reads: a pipe, or a socket pair as some hosts give
// their children for standard output.
struct Stuck {
    int read = -1;
    int write = -1;
    explicit Stuck(bool socket) {
        int fds[2];
        const int made = socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : pipe(fds);
        if (made == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Stuck() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
};

TEST(FileDescriptorSink, AWriteWaitingForAReaderThatNeverReadsEndsWhenAbandoned) {
    std::signal(SIGPIPE, SIG_IGN);
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket pair" : "pipe");
        Stuck stuck(socket);
        ASSERT_GE(stuck.write, 0);
        const int flagsBefore = fcntl(stuck.write, F_GETFL);
        FileDescriptorSink sink(stuck.write);
        std::atomic<bool> returned{false};
        WriteResult result = WriteResult::ok;
        std::thread writer([&] {
            result = sink.write(pattern(8 << 20));  // far more than the descriptor holds
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(returned) << "the write waits for the reader";
        sink.abandon();
        writer.join();
        EXPECT_EQ(result, WriteResult::abandoned);
        EXPECT_EQ(sink.write(pattern(10)), WriteResult::abandoned) << "and so does every later one";
        // The inherited descriptor was never made non-blocking: its other users see it as
        // they gave it.
        EXPECT_EQ(fcntl(stuck.write, F_GETFL), flagsBefore);
    }
}

TEST(FileDescriptorSink, WritesToARegularFileAsAPlainDescriptor) {
    char path[] = "/tmp/tovik-sink-test-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    const auto bytes = pattern(100'000);
    {
        FileDescriptorSink sink(file);
        EXPECT_EQ(sink.write(bytes), WriteResult::ok);
        EXPECT_EQ(sink.write(bytes), WriteResult::ok);
    }
    EXPECT_EQ(lseek(file, 0, SEEK_CUR), 200'000) << "written at the descriptor's own offset";
    lseek(file, 0, SEEK_SET);
    auto got = readAll(file);
    close(file);
    ASSERT_EQ(got.size(), 200'000u);
    EXPECT_EQ(std::vector<std::byte>(got.begin() + 100'000, got.end()), bytes);
}

}  // namespace
}  // namespace tovik
