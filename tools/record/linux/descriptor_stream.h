#pragma once
#include <istream>
#include <streambuf>
#include <vector>

namespace tovik::record {

// Reads a file descriptor it owns through a buffer, for the stream readers of
// tools/inspect (read(2), retried when interrupted; a failed read ends the stream with
// badbit). A read of many bytes waits until it has them all, or the end of the stream;
// with lineEnds, it also returns as soon as what it has ends in a line feed, so a line
// reader over a pipe sees each line when it arrives (the short read sets the stream's
// eofbit and failbit, which the caller clears before reading on).
class DescriptorBuffer final : public std::streambuf {
  public:
    DescriptorBuffer(int descriptor, bool lineEnds);
    ~DescriptorBuffer() override;
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

  protected:
    int_type underflow() override;
    std::streamsize xsgetn(char_type* into, std::streamsize count) override;

  private:
    int descriptor_;
    bool lineEnds_;
    std::vector<char> buffer_;
};

class DescriptorInput final : public std::istream {
  public:
    explicit DescriptorInput(int descriptor, bool lineEnds = false)
        : std::istream(nullptr), buffer_(descriptor, lineEnds) {
        rdbuf(&buffer_);
    }

  private:
    DescriptorBuffer buffer_;
};

}  // namespace tovik::record
