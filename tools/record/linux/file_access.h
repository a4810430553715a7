#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tools/record/output_paths.h"
#include "tools/record/track_removal.h"

namespace tovik::record {

// A PatchableFile over an open descriptor (not owned), with pread(2) and pwrite(2).
class DescriptorFile final : public PatchableFile {
  public:
    explicit DescriptorFile(int descriptor) : descriptor_(descriptor) {}
    std::uint64_t size() override;
    bool read(std::uint64_t offset, std::span<std::uint8_t> into) override;
    bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

  private:
    int descriptor_;
};

// A text file written line by line: appends go to the file at once (no buffer to lose),
// sync() puts them on disk.
class TextFile {
  public:
    explicit TextFile(int descriptor) : descriptor_(descriptor) {}
    TextFile(TextFile&& other) noexcept;
    TextFile& operator=(TextFile&& other) noexcept;
    ~TextFile();

    bool append(std::string_view text);
    bool sync();
    int descriptor() const { return descriptor_; }
    // The errno text of the first failure, empty while none.
    const std::string& error() const { return error_; }

  private:
    int descriptor_;
    std::string error_;
};

// The three files of a recording, made new (an existing file is never overwritten).
struct OutputFiles {
    int movie = -1;  // owned
    TextFile speakers{-1};
    TextFile events{-1};

    OutputFiles() = default;
    OutputFiles(OutputFiles&& other) noexcept;
    OutputFiles& operator=(OutputFiles&&) = delete;
    ~OutputFiles();
};

// Creates the files of paths (the speakers file only when wanted), or says why not; on a
// failure none of them is left behind.
std::variant<OutputFiles, std::string> createOutputFiles(const OutputPaths& paths, bool speakers);

// Removes a file this program made and has no use for (a recording that got nothing).
void removeFile(const std::string& path);

}  // namespace tovik::record
