#pragma once
#include "seams/byte_sink.h"

namespace tovik {

// A ByteSink over an open file descriptor (the program's stdout or stderr). Writes the
// whole span, looping over partial writes and interrupted calls. The descriptor is not
// owned: it is never closed here.
class FileDescriptorSink final : public ByteSink {
  public:
    explicit FileDescriptorSink(int descriptor) : descriptor_(descriptor) {}
    WriteResult write(std::span<const std::byte> bytes) override;

  private:
    int descriptor_;
};

}  // namespace tovik
