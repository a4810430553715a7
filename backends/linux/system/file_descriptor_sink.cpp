#include "backends/linux/system/file_descriptor_sink.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tovik {

WriteResult FileDescriptorSink::write(std::span<const std::byte> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A parent may hand over a non-blocking pipe: wait until it takes more.
            pollfd ready{descriptor_, POLLOUT, 0};
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) return WriteResult::failed;
            continue;
        }
        if (n < 0 && errno == EPIPE) return WriteResult::closed;
        // Any other error, or a write that made no progress.
        return WriteResult::failed;
    }
    return WriteResult::ok;
}

}  // namespace tovik
