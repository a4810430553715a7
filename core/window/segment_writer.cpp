#include "core/window/segment_writer.h"

#include <limits>
#include <utility>

#include "core/window/big_endian.h"

namespace tovik {

std::optional<std::uint32_t> recordLength(std::size_t payloadSize) {
    constexpr std::size_t kAfterLength = kRecordHeaderSize - 4;
    if (payloadSize > std::numeric_limits<std::uint32_t>::max() - kAfterLength) return std::nullopt;
    return static_cast<std::uint32_t>(payloadSize + kAfterLength);
}

std::vector<std::byte> makeRecord(std::uint8_t type, std::uint32_t sequence,
                                  std::int64_t wallClockMs, std::span<const std::byte> payload) {
    std::vector<std::byte> record;
    record.reserve(payload.size() + kRecordHeaderSize);
    appendBigEndian(record, recordLength(payload.size()).value_or(0));
    record.push_back(static_cast<std::byte>(type));
    appendBigEndian(record, sequence);
    appendBigEndian(record, wallClockMs);
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

SegmentWriter::SegmentWriter(SessionAnchor& anchor, ByteSink& standardOutput,
                             std::uint32_t firstSequence, std::size_t backlogLimit)
    : anchor_(anchor),
      standardOutput_(standardOutput),
      backlogLimit_(backlogLimit),
      sequence_(firstSequence) {}

void SegmentWriter::didOutputSegmentData(std::span<const std::byte> data, AssetSegmentType type,
                                         const std::optional<AssetSegmentReport>& report) {
    // A payload too long for the 32-bit length field would need a corrupt header; such a
    // segment cannot come from two-second segments, and it is dropped before it takes a
    // sequence number, so the records that are written stay contiguous.
    if (!recordLength(data.size())) return;

    bool isInit = type == AssetSegmentType::initialization;
    std::optional<MediaTime> presentationTime;
    if (report && !report->trackReports.empty()) {
        presentationTime = report->trackReports.front().earliestPresentationTimeStamp;
    }
    // The anchor's lock is taken and released before the sequence lock: never both.
    std::int64_t wallClock = anchor_.wallClockMs(isInit ? std::nullopt : presentationTime);

    std::uint32_t sequence = 0;
    {
        std::lock_guard guard(sequenceLock_);
        sequence = sequence_;
        sequence_ = sequence + 1;  // unsigned: wraps to 0 after 2^32 − 1
    }

    // Waits for room before the record is made, so a full backlog holds no copy of the
    // segment besides the writer's own. A record larger than the whole backlog waits
    // until the backlog is empty.
    const std::size_t recordSize = data.size() + kRecordHeaderSize;
    {
        std::unique_lock backlog(backlogLock_);
        backlogChanged_.wait(backlog, [&] {
            return !waitForRoom_ || waitingBytes_ == 0 ||
                   waitingBytes_ + recordSize <= backlogLimit_;
        });
        waitingBytes_ += recordSize;
        ++waitingRecords_;
    }
    auto record =
        makeRecord(isInit ? segmentTypeInit : segmentTypeMedia, sequence, wallClock, data);
    // The writer's calls never overlap, so records reach the queue in sequence order.
    queue_.async([this, record = std::move(record)] { write(record); });
}

void SegmentWriter::write(const std::vector<std::byte>& record) {
    if (givenUp_.load()) {
        ++abandoned_;
    } else if (!outputClosed_.load()) {
        switch (standardOutput_.write(record)) {
            case WriteResult::ok:
                ++count_;
                break;
            case WriteResult::closed:
                outputClosed_.store(true);  // the main flow takes this as a stop request
                break;
            case WriteResult::abandoned:
                ++abandoned_;
                break;
            case WriteResult::failed:
                break;  // not on standard output, so not counted
        }
    }
    std::lock_guard backlog(backlogLock_);
    waitingBytes_ -= record.size();
    --waitingRecords_;
    backlogChanged_.notify_all();
}

void SegmentWriter::stopWaitingForRoom() {
    std::lock_guard backlog(backlogLock_);
    waitForRoom_ = false;
    backlogChanged_.notify_all();
}

SegmentDelivery SegmentWriter::finishOutput(std::chrono::steady_clock::time_point deadline) {
    bool written = false;
    {
        std::unique_lock backlog(backlogLock_);
        written =
            backlogChanged_.wait_until(backlog, deadline, [this] { return waitingRecords_ == 0; });
    }
    if (!written) {
        givenUp_.store(true);
        standardOutput_.abandon();
    }
    SegmentDelivery delivery;
    queue_.sync([&] { delivery = SegmentDelivery{count_, abandoned_}; });
    return delivery;
}

std::int64_t SegmentWriter::segmentCount() {
    std::int64_t count = 0;
    queue_.sync([&] { count = count_; });
    return count;
}

}  // namespace tovik
