#include "tools/inspect/segment_stream_check.h"

#include "tools/inspect/mp4_boxes.h"
#include "tools/inspect/time_math.h"

namespace tovik::inspect {

std::optional<StreamError> SegmentStreamCheck::add(const SegmentRecord& record) {
    const std::string at = " at byte offset " + std::to_string(record.offset);
    const bool init = record.type == segmentTypeInit;
    if (init && initOffset_) {
        return StreamError{record.offset, "second initialization segment" + at +
                                              " (the first is at byte offset " +
                                              std::to_string(*initOffset_) + ")"};
    }
    if (!init && !initOffset_) {
        return StreamError{record.offset,
                           "media record" + at + " before the initialization segment"};
    }

    SegmentSummary& s = summary_;
    if (init) {
        initOffset_ = record.offset;
        s.initFirst = s.records == 0;
    }

    if (s.lastSequence && record.sequence != static_cast<std::uint32_t>(*s.lastSequence + 1)) {
        ++s.sequenceGaps;
        if (s.firstSequenceGaps.size() < SegmentSummary::listed) {
            s.firstSequenceGaps.push_back(
                {record.offset, static_cast<std::uint32_t>(*s.lastSequence + 1), record.sequence});
        }
    }
    if (!s.firstSequence) s.firstSequence = record.sequence;
    s.lastSequence = record.sequence;

    if (!s.firstWallClockMs) s.firstWallClockMs = record.wallClockMs;
    s.lastWallClockMs = record.wallClockMs;

    if (!init) {
        ++s.mediaRecords;
        if (lastMediaMs_) {
            const std::int64_t duration = saturatingDifference(record.wallClockMs, *lastMediaMs_);
            if (duration < 0) ++s.backwardSteps;
            if (s.durations == 0 || duration < s.minDurationMs) s.minDurationMs = duration;
            if (s.durations == 0 || duration > s.maxDurationMs) s.maxDurationMs = duration;
            ++s.durations;
            // The differences telescope: their mean is the span over their count.
            s.meanDurationMs =
                static_cast<double>(saturatingDifference(record.wallClockMs, *firstMediaMs_)) /
                static_cast<double>(s.durations);
        } else {
            firstMediaMs_ = record.wallClockMs;
        }
        lastMediaMs_ = record.wallClockMs;
    }

    if (auto problem = checkSegmentBoxes(record.payload, init)) {
        ++s.payloadProblems;
        if (s.firstPayloadProblems.size() < SegmentSummary::listed) {
            s.firstPayloadProblems.push_back({record.offset, std::move(*problem)});
        }
    }

    ++s.records;
    s.payloadBytes += record.payload.size();
    return std::nullopt;
}

SegmentSummary SegmentStreamCheck::summary() const { return summary_; }

}  // namespace tovik::inspect
