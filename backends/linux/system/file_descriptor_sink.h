#pragma once
#include <atomic>

#include "seams/byte_sink.h"

namespace tovik {

// A ByteSink over an open file descriptor (the program's stdout or stderr). Writes the
// whole span, looping over partial writes and interrupted calls. The descriptor is not
// owned: it is never closed here.
//
// A write that waits for a slow reader can be abandoned. For that the sink never blocks
// inside write(2) on a pipe or a socket: it writes to a pipe through its own non-blocking
// opening of the same pipe (the parent's view of the descriptor keeps its flags), to a
// socket with a non-blocking send, and waits for room in poll(2) beside an eventfd that
// abandon() raises. Other files (a regular file, a terminal) are written with plain
// blocking writes, which abandon() cannot cut short.
class FileDescriptorSink final : public ByteSink {
  public:
    explicit FileDescriptorSink(int descriptor);
    ~FileDescriptorSink() override;
    FileDescriptorSink(const FileDescriptorSink&) = delete;
    FileDescriptorSink& operator=(const FileDescriptorSink&) = delete;

    WriteResult write(std::span<const std::byte> bytes) override;
    void abandon() override;

  private:
    enum class Kind { pipe, socket, other };

    long writeSome(const std::byte* data, std::size_t size);
    // Waits until the descriptor takes more bytes: ok to write on, abandoned, or failed.
    WriteResult waitForRoom();

    int descriptor_;
    Kind kind_ = Kind::other;
    int pipeDescriptor_ = -1;  // the non-blocking opening of the pipe, owned
    int abandonEvent_ = -1;    // an eventfd, owned
    std::atomic<bool> abandoned_{false};
};

}  // namespace tovik
