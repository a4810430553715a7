#include "tools/record/linux/descriptor_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ios>

namespace tovik::record {

namespace {

constexpr std::size_t bufferBytes = 64 * 1024;

// Bytes read (0 at the end of the stream), or -1 after a failed read.
ssize_t readSome(int descriptor, char* into, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(descriptor, into, count);
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace

DescriptorBuffer::DescriptorBuffer(int descriptor, bool lineEnds)
    : descriptor_(descriptor), lineEnds_(lineEnds), buffer_(bufferBytes) {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

DescriptorBuffer::~DescriptorBuffer() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

DescriptorBuffer::int_type DescriptorBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const ssize_t got = readSome(descriptor_, buffer_.data(), buffer_.size());
    if (got < 0) throw std::ios_base::failure(std::strerror(errno));
    if (got == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}

std::streamsize DescriptorBuffer::xsgetn(char_type* into, std::streamsize count) {
    std::streamsize done = 0;
    // What is buffered first, then large remainders straight into the caller's memory.
    while (done < count) {
        if (lineEnds_ && done > 0 && into[done - 1] == '\n') break;
        const std::streamsize buffered = egptr() - gptr();
        if (buffered > 0) {
            const std::streamsize take = std::min(buffered, count - done);
            std::memcpy(into + done, gptr(), static_cast<std::size_t>(take));
            gbump(static_cast<int>(take));
            done += take;
            continue;
        }
        const std::streamsize left = count - done;
        if (left >= static_cast<std::streamsize>(buffer_.size())) {
            const ssize_t got = readSome(descriptor_, into + done, static_cast<std::size_t>(left));
            if (got < 0) throw std::ios_base::failure(std::strerror(errno));
            if (got == 0) break;
            done += got;
        } else if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
            break;
        }
    }
    return done;
}

}  // namespace tovik::record
