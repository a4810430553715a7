#pragma once
#include <thread>
#include <vector>

#include "tools/record/linux/inbound_queue.h"

namespace tovik::record {

// The read ends of a helper's standard output and standard error (owned from here on; -1
// when absent).
struct HelperPipes {
    int output = -1;
    int lines = -1;
};

// One thread per pipe, reading with the readers of tools/inspect and handing what they
// read to the queue: audio frames (with capture times), segment records, stderr lines
// stamped with their arrival time, and a StreamEnded at the end of each pipe. The threads
// end at the end of their pipes; the destructor waits for them.
class StreamReaders {
  public:
    StreamReaders(InboundQueue& queue, HelperPipes audioTap, HelperPipes windowTap,
                  HelperPipes microphoneTap = {});
    ~StreamReaders();
    StreamReaders(const StreamReaders&) = delete;
    StreamReaders& operator=(const StreamReaders&) = delete;

    // The longest stderr line kept whole; longer ones are cut.
    static constexpr std::size_t maxLineBytes = 1 << 20;

  private:
    std::vector<std::thread> threads_;
};

}  // namespace tovik::record
