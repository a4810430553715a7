#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/inspect/segment_record_reader.h"

namespace tovik::inspect {

struct SequenceGap {
    std::uint64_t offset = 0;  // of the record whose number was not the expected one
    std::uint32_t expected = 0;
    std::uint32_t got = 0;
};

struct PayloadProblem {
    std::uint64_t offset = 0;  // of the record
    std::string problem;
};

struct SegmentSummary {
    static constexpr std::size_t listed = 10;

    std::uint64_t records = 0;
    std::uint64_t mediaRecords = 0;
    std::uint64_t payloadBytes = 0;
    bool initFirst = false;  // the stream starts with its initialization segment
    std::optional<std::uint32_t> firstSequence;
    std::optional<std::uint32_t> lastSequence;
    std::uint64_t sequenceGaps = 0;  // records whose number is not the one before plus one
    std::vector<SequenceGap> firstSequenceGaps;
    std::optional<std::int64_t> firstWallClockMs;
    std::optional<std::int64_t> lastWallClockMs;
    // Segment durations: wall-clock differences between consecutive media records.
    std::uint64_t durations = 0;
    std::int64_t minDurationMs = 0;
    std::int64_t maxDurationMs = 0;
    double meanDurationMs = 0.0;
    std::uint64_t backwardSteps = 0;  // media records earlier than the one before
    std::uint64_t payloadProblems = 0;
    std::vector<PayloadProblem> firstPayloadProblems;
};

// Checks the order of segment records (exactly one initialization segment, and it comes
// first) and gathers the figures of the video report. Sequence gaps, odd durations and
// payloads of an unexpected shape are reported in the summary, not treated as errors.
class SegmentStreamCheck {
  public:
    // An error for a record that must not appear where it does; such a record is not
    // counted and the stream should not be read further.
    std::optional<StreamError> add(const SegmentRecord& record);

    SegmentSummary summary() const;

  private:
    SegmentSummary summary_;
    std::optional<std::uint64_t> initOffset_;
    std::optional<std::int64_t> firstMediaMs_;
    std::optional<std::int64_t> lastMediaMs_;
};

}  // namespace tovik::inspect
