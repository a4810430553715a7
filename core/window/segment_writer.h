#pragma once
#include <atomic>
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

// The length field of a record: the bytes after it (13 + payload), or absent when that
// does not fit 32 bits.
std::optional<std::uint32_t> recordLength(std::size_t payloadSize);

// One whole standard-output record, big-endian header then payload, in one allocation.
// The payload must have a recordLength.
std::vector<std::byte> makeRecord(std::uint8_t type, std::uint32_t sequence,
                                  std::int64_t wallClockMs, std::span<const std::byte> payload);

// The asset writer's delegate: wraps every segment in a record and writes it to standard
// output from its own serial queue, in the order the segments arrived.
class SegmentWriter final : public AssetWriterDelegate {
  public:
    // firstSequence is where the numbering starts: 0 for the program.
    SegmentWriter(SessionAnchor& anchor, ByteSink& standardOutput, std::uint32_t firstSequence = 0);

    // Builds the record and hands it to the queue; does not wait for the write.
    void didOutputSegmentData(std::span<const std::byte> data, AssetSegmentType type,
                              const std::optional<AssetSegmentReport>& report) override;

    // Records written to standard output, read on the queue: returns only after every
    // record submitted before the call has been written. Not to be called on the queue.
    std::int64_t segmentCount();

    // Standard output reported that its reader went away; nothing more is written.
    bool outputClosed() const { return outputClosed_.load(); }

  private:
    SessionAnchor& anchor_;
    ByteSink& standardOutput_;
    std::mutex sequenceLock_;
    std::uint32_t sequence_;
    std::int64_t count_ = 0;  // touched only on queue_
    std::atomic<bool> outputClosed_{false};
    // Last member: destroyed first, running the writes still queued while the rest lives.
    SerialQueue queue_{"tovik.window-tap.stdout"};
};

}  // namespace tovik
