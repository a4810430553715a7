#pragma once
#include "core/speakers/reader_result.h"

namespace tovik {

// Reads the call layout below a meeting window. Element is the accessibility element type
// of the platform layer. The poller calls read on its own thread, at most once per poll,
// and only for the application whose window is in the ok state; a reader may keep state
// between reads (for example which window it read last).
template <typename Element>
class MeetingReader {
public:
    virtual ~MeetingReader() = default;
    virtual ReaderResult read(const Element& window) = 0;
};

}  // namespace tovik
