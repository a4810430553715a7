#include "backends/linux/system/file_descriptor_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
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
        FileDescriptorSink sink(pipe.write);
        EXPECT_EQ(sink.write(bytes), WriteResult::ok) << nonBlocking;
        EXPECT_EQ(sink.write({}), WriteResult::ok);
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

}  // namespace
}  // namespace tovik
