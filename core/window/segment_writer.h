#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/common/serial_queue.h"
#include "core/window/session_anchor.h"
#include "seams/asset_writer.h"
#include "seams/byte_sink.h"

namespace tovik {

// Record type codes on standard output.
inline constexpr std::uint8_t segmentTypeInit = 0;
inline constexpr std::uint8_t segmentTypeMedia = 1;

// Length, type, sequence and wall-clock time ahead of every payload.
inline constexpr std::size_t kRecordHeaderSize = 17;

// How many bytes of records may wait for standard output, the one being written included.
// At 1080p that is a few seconds of the busiest content (random text scrolling at full
// speed) and over a minute of an ordinary document or slides.
inline constexpr std::size_t kStandardOutputBacklogBytes = 32 * 1024 * 1024;

// The length field of a record: the bytes after it (13 + payload), or absent when that
// does not fit 32 bits.
std::optional<std::uint32_t> recordLength(std::size_t payloadSize);

// One whole standard-output record, big-endian header then payload, in one allocation.
// The payload must have a recordLength.
std::vector<std::byte> makeRecord(std::uint8_t type, std::uint32_t sequence,
                                  std::int64_t wallClockMs, std::span<const std::byte> payload);

// What became of the records by the end of a run.
struct SegmentDelivery {
    std::int64_t written = 0;    // records wholly written to standard output
    std::int64_t abandoned = 0;  // not written, or cut short, when the writer gave up
};

// The asset writer's delegate: wraps every segment in a record and writes it to standard
// output from its own serial queue, in the order the segments arrived.
//
// Back-pressure: a segment is never dropped, and the records waiting for standard output
// never hold more than backlogLimit bytes (unless one record alone is larger). A segment
// that does not fit waits in the call that delivered it until the reader has taken
// enough. The encoder waits meanwhile, so its input reports not ready and the capture
// drops pictures before they are encoded.
class SegmentWriter final : public AssetWriterDelegate {
  public:
    // firstSequence is where the numbering starts: 0 for the program.
    SegmentWriter(SessionAnchor& anchor, ByteSink& standardOutput, std::uint32_t firstSequence = 0,
                  std::size_t backlogLimit = kStandardOutputBacklogBytes);

    // Builds the record and hands it to the queue; waits first while it does not fit.
    void didOutputSegmentData(std::span<const std::byte> data, AssetSegmentType type,
                              const std::optional<AssetSegmentReport>& report) override;

    // From now on no segment waits for room, and one waiting returns: the encoder is being
    // finished and must not be held by a reader that may never read again.
    void stopWaitingForRoom();

    // Waits until every record submitted so far has been written, but not beyond
    // deadline; then gives up on standard output: the write in progress is abandoned and
    // the records still queued are dropped. Not to be called on the queue.
    SegmentDelivery finishOutput(std::chrono::steady_clock::time_point deadline);

    // Records written to standard output, read on the queue: returns only after every
    // record submitted before the call has been written. Not to be called on the queue.
    std::int64_t segmentCount();

    // Standard output reported that its reader went away; nothing more is written.
    bool outputClosed() const { return outputClosed_.load(); }

  private:
    void write(const std::vector<std::byte>& record);  // on queue_

    SessionAnchor& anchor_;
    ByteSink& standardOutput_;
    const std::size_t backlogLimit_;
    std::mutex sequenceLock_;
    std::uint32_t sequence_;

    std::mutex backlogLock_;  // guards the three values below
    std::condition_variable backlogChanged_;
    std::size_t waitingBytes_ = 0;  // records queued or being written
    std::int64_t waitingRecords_ = 0;
    bool waitForRoom_ = true;

    std::int64_t count_ = 0;      // touched only on queue_
    std::int64_t abandoned_ = 0;  // touched only on queue_
    std::atomic<bool> outputClosed_{false};
    std::atomic<bool> givenUp_{false};
    // Last member: destroyed first, running the writes still queued while the rest lives.
    SerialQueue queue_{"tovik.window-tap.stdout"};
};

}  // namespace tovik
