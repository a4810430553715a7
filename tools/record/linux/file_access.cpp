#include "tools/record/linux/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tovik::record {

std::uint64_t DescriptorFile::size() {
    struct stat info {};
    return ::fstat(descriptor_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool DescriptorFile::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::pread(descriptor_, into.data() + done, into.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool DescriptorFile::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(descriptor_, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

TextFile::TextFile(TextFile&& other) noexcept
    : descriptor_(other.descriptor_), error_(std::move(other.error_)) {
    other.descriptor_ = -1;
}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = other.descriptor_;
        error_ = std::move(other.error_);
        other.descriptor_ = -1;
    }
    return *this;
}

TextFile::~TextFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool TextFile::append(std::string_view text) {
    if (descriptor_ < 0 || !error_.empty()) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(descriptor_, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool TextFile::sync() {
    if (descriptor_ < 0 || !error_.empty()) return false;
    if (::fdatasync(descriptor_) != 0 && errno != EINVAL) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

OutputFiles::OutputFiles(OutputFiles&& other) noexcept
    : movie(other.movie), speakers(std::move(other.speakers)), events(std::move(other.events)) {
    other.movie = -1;
}

OutputFiles::~OutputFiles() {
    if (movie >= 0) ::close(movie);
}

std::variant<OutputFiles, std::string> createOutputFiles(const OutputPaths& paths, bool speakers) {
    std::vector<std::string> made;
    auto create = [&](const std::string& path, int& descriptor) -> std::optional<std::string> {
        descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor >= 0) {
            made.push_back(path);
            return std::nullopt;
        }
        if (errno == EEXIST) return path + " already exists (choose another name, or move it away)";
        return "cannot create " + path + ": " + std::strerror(errno);
    };
    OutputFiles files;
    int speakersDescriptor = -1;
    int eventsDescriptor = -1;
    std::optional<std::string> problem = create(paths.movie, files.movie);
    if (!problem && speakers) problem = create(paths.speakers, speakersDescriptor);
    if (!problem) problem = create(paths.events, eventsDescriptor);
    files.speakers = TextFile(speakersDescriptor);
    files.events = TextFile(eventsDescriptor);
    if (problem) {
        for (const std::string& path : made) ::unlink(path.c_str());
        return *problem;
    }
    return files;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace tovik::record
