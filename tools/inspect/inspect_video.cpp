#include "tools/inspect/inspect_commands.h"
#include "tools/inspect/report_format.h"
#include "tools/inspect/segment_record_reader.h"
#include "tools/inspect/segment_stream_check.h"
#include "tools/inspect/time_math.h"

namespace tovik::inspect {

namespace {

void printVideoReport(const SegmentSummary& s, std::uint64_t mp4Bytes, std::ostream& out) {
    out << "records: " << s.records << " (" << s.records - s.mediaRecords << " init, "
        << s.mediaRecords << " media), " << s.payloadBytes << " payload bytes\n";
    if (s.records == 0) {
        out << "mp4: nothing written (no records)\n";
        return;
    }
    out << "init segment first: " << (s.initFirst ? "yes" : "no") << "\n";
    out << "sequence numbers: " << *s.firstSequence << " to " << *s.lastSequence
        << ", gaps: " << s.sequenceGaps;
    if (*s.firstSequence != 0) out << " (the first record is not number 0)";
    out << "\n";
    for (const SequenceGap& gap : s.firstSequenceGaps) {
        out << "  record at byte offset " << gap.offset << ": expected " << gap.expected << ", got "
            << gap.got << "\n";
    }
    if (s.sequenceGaps > s.firstSequenceGaps.size()) {
        out << "  ... and " << s.sequenceGaps - s.firstSequenceGaps.size() << " more\n";
    }
    const std::int64_t span = saturatingDifference(*s.lastWallClockMs, *s.firstWallClockMs);
    out << "wall clock: first " << formatWallClock(*s.firstWallClockMs) << ", last "
        << formatWallClock(*s.lastWallClockMs) << ", span "
        << formatSeconds(static_cast<double>(span) / 1000.0) << "\n";
    if (s.durations > 0) {
        out << "segment durations: " << s.durations << ", min "
            << formatSeconds(s.minDurationMs / 1000.0) << ", mean "
            << formatSeconds(s.meanDurationMs / 1000.0) << ", max "
            << formatSeconds(s.maxDurationMs / 1000.0) << "\n";
    } else {
        out << "segment durations: none (fewer than two media records)\n";
    }
    if (s.backwardSteps > 0) out << "wall clock going backwards: " << s.backwardSteps << " steps\n";
    out << "payload problems: " << s.payloadProblems << "\n";
    for (const PayloadProblem& problem : s.firstPayloadProblems) {
        out << "  record at byte offset " << problem.offset << ": " << problem.problem << "\n";
    }
    if (s.payloadProblems > s.firstPayloadProblems.size()) {
        out << "  ... and " << s.payloadProblems - s.firstPayloadProblems.size() << " more\n";
    }
    out << "mp4: " << mp4Bytes << " bytes\n";
}

}  // namespace

int inspectVideo(CommandStreams streams, std::ostream& mp4) {
    SegmentRecordReader reader(streams.in);
    SegmentStreamCheck check;
    SegmentRecord record;
    std::uint64_t written = 0;
    int status = exitValid;
    auto malformed = [&](const StreamError& error) {
        streams.errors << "tovik-inspect: " << streams.name << ": " << error.message << "\n";
        if (written > 0) {
            streams.errors << "tovik-inspect: the MP4 holds the " << check.summary().records
                           << " records before byte offset " << error.offset << "\n";
        }
        return error.readFailure ? exitFileError : exitMalformed;
    };
    for (;;) {
        const ReadStatus read = reader.next(record);
        if (read == ReadStatus::end) break;
        if (read == ReadStatus::error) {
            status = malformed(reader.error());
            break;
        }
        if (auto error = check.add(record)) {
            status = malformed(*error);
            break;
        }
        // The payloads of the records, init segment first, make one fragmented MP4.
        mp4.write(reinterpret_cast<const char*>(record.payload.data()),
                  static_cast<std::streamsize>(record.payload.size()));
        written += record.payload.size();
        if (!mp4.good()) {
            streams.errors << "tovik-inspect: writing the MP4 file failed\n";
            status = exitFileError;
            break;
        }
    }
    mp4.flush();
    if (!mp4.good() && status != exitFileError) {
        streams.errors << "tovik-inspect: writing the MP4 file failed\n";
        status = exitFileError;
    }
    printVideoReport(check.summary(), written, streams.report);
    return status;
}

}  // namespace tovik::inspect
