#include "backends/linux/system/file_descriptor_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace tovik {

FileDescriptorSink::FileDescriptorSink(int descriptor) : descriptor_(descriptor) {
    struct stat status {};
    if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) return;
    if (S_ISSOCK(status.st_mode)) {
        kind_ = Kind::socket;
    } else if (S_ISFIFO(status.st_mode)) {
        // Opening the pipe again gives a file description of our own, so O_NONBLOCK on it
        // changes nothing for whoever shares the inherited one. Without /proc, when the
        // pipe has no reader left, or when it belongs to another user (opening it again
        // is refused), writes go to the descriptor itself, blocking.
        const std::string path = "/proc/self/fd/" + std::to_string(descriptor_);
        pipeDescriptor_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (pipeDescriptor_ >= 0) kind_ = Kind::pipe;
    }
    if (kind_ != Kind::other) abandonEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

FileDescriptorSink::~FileDescriptorSink() {
    if (pipeDescriptor_ >= 0) close(pipeDescriptor_);
    if (abandonEvent_ >= 0) close(abandonEvent_);
}

WriteResult FileDescriptorSink::write(std::span<const std::byte> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (abandoned_.load()) return WriteResult::abandoned;
        const long n = writeSome(bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Our own non-blocking opening, or a parent that handed over a non-blocking
            // pipe: wait until the reader takes more.
            if (const WriteResult waited = waitForRoom(); waited != WriteResult::ok) return waited;
            continue;
        }
        if (n < 0 && errno == EPIPE) return WriteResult::closed;
        // Any other error, or a write that made no progress.
        return WriteResult::failed;
    }
    return WriteResult::ok;
}

void FileDescriptorSink::abandon() {
    abandoned_.store(true);
    if (abandonEvent_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(abandonEvent_, &one, sizeof one);  // stays readable: every wait ends
    }
}

long FileDescriptorSink::writeSome(const std::byte* data, std::size_t size) {
    switch (kind_) {
        case Kind::pipe:
            return ::write(pipeDescriptor_, data, size);
        case Kind::socket:
            return ::send(descriptor_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        case Kind::other:
            break;
    }
    return ::write(descriptor_, data, size);
}

WriteResult FileDescriptorSink::waitForRoom() {
    const int target = kind_ == Kind::pipe ? pipeDescriptor_ : descriptor_;
    pollfd ready[2] = {{target, POLLOUT, 0}, {abandonEvent_, POLLIN, 0}};
    // Without an eventfd the flag is looked at every 100 ms.
    const int count = abandonEvent_ >= 0 ? 2 : 1;
    const int timeout = abandonEvent_ >= 0 ? -1 : 100;
    if (poll(ready, count, timeout) < 0 && errno != EINTR) return WriteResult::failed;
    if (abandoned_.load()) return WriteResult::abandoned;
    return WriteResult::ok;  // an error or hang-up on the descriptor shows in the next write
}

}  // namespace tovik
