#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <variant>

#include "tools/inspect/audio_frame_reader.h"
#include "tools/inspect/segment_record_reader.h"

namespace tovik::record {

enum class Helper { audioTap, windowTap, microphoneTap };

struct AudioFrameArrived {
    inspect::AudioFrame frame;
    Helper helper = Helper::audioTap;  // the audio tap or the microphone's
};

struct SegmentArrived {
    inspect::SegmentRecord record;
};

// One line of a helper's standard error, with the wall-clock ms it was read.
struct LineArrived {
    Helper helper;
    std::string text;
    bool complete = true;  // false: cut off at the end of the stream, or too long to keep
    std::int64_t arrivalMs = 0;
};

// One of a helper's two output streams is over. problem is empty at a clean end and says
// what broke the stream's format otherwise.
struct StreamEnded {
    Helper helper;
    bool lines = false;  // the standard error, else the standard output
    std::string problem;
};

using Inbound = std::variant<AudioFrameArrived, SegmentArrived, LineArrived, StreamEnded>;

// What the stream readers hand to the main loop. An eventfd is readable while items wait,
// for poll(2). Readers wait while more than the bound of bytes is queued (so a main loop
// held up by a slow disk slows the helpers' pipes down rather than filling memory); an item
// bigger than the bound still goes through on an empty queue.
class InboundQueue {
  public:
    explicit InboundQueue(std::size_t boundBytes);
    ~InboundQueue();
    InboundQueue(const InboundQueue&) = delete;
    InboundQueue& operator=(const InboundQueue&) = delete;

    // Returns false when the queue is closed (the item is dropped).
    bool push(Inbound item, std::size_t bytes);
    // Everything queued, oldest first; clears the eventfd.
    std::deque<Inbound> takeAll();
    // Lets waiting readers go; every later push is dropped.
    void close();

    int readyDescriptor() const { return event_; }

  private:
    std::size_t boundBytes_;
    int event_ = -1;
    std::mutex mutex_;
    std::condition_variable room_;
    std::deque<Inbound> items_;
    std::size_t bytes_ = 0;
    bool closed_ = false;
};

}  // namespace tovik::record
