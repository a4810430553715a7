#include "tools/inspect/audio_frame_reader.h"
#include "tools/inspect/audio_stats.h"
#include "tools/inspect/inspect_commands.h"
#include "tools/inspect/report_format.h"
#include "tools/inspect/time_math.h"
#include "tools/inspect/wav_writer.h"

namespace tovik::inspect {

namespace {

std::string signedMs(std::int64_t ms) {
    std::string text = ms >= 0 ? "+" : "";
    text += std::to_string(ms);
    text += " ms";
    return text;
}

void printAudioReport(const AudioSummary& s, bool timestamps, std::size_t recordBytes,
                      const WavWriter& wav, std::ostream& out) {
    out << "frames: " << s.frames << " (" << recordBytes << " bytes each)\n";
    out << "duration: " << formatSeconds(s.durationSeconds()) << "\n";
    if (!timestamps) {
        out << "capture times: none (read without --timestamps)\n";
    } else if (s.firstCaptureMs) {
        out << "capture times: first " << formatWallClock(*s.firstCaptureMs) << ", last "
            << formatWallClock(*s.lastCaptureMs) << "\n";
        out << "capture-time gaps (steps more than " << AudioStats::defaultGapToleranceMs
            << " ms off " << audioFrameMs << " ms): " << s.gapCount;
        if (s.largestGap) {
            out << ", largest "
                << signedMs(saturatingDifference(s.largestGap->toMs, s.largestGap->fromMs))
                << " before frame " << s.largestGap->frame;
        }
        out << "\n";
        for (const CaptureGap& gap : s.firstGaps) {
            out << "  before frame " << gap.frame << ": " << gap.fromMs << " -> " << gap.toMs
                << " (" << signedMs(saturatingDifference(gap.toMs, gap.fromMs)) << ")\n";
        }
        if (s.gapCount > s.firstGaps.size())
            out << "  ... and " << s.gapCount - s.firstGaps.size() << " more\n";
        if (s.backwardSteps > 0)
            out << "capture time going backwards: " << s.backwardSteps << " steps\n";
    }
    out << "peak: " << formatLevel(s.peak) << "\n";
    out << "rms: " << formatLevel(s.rms) << "\n";
    if (s.nonFiniteSamples > 0)
        out << "non-finite samples: " << s.nonFiniteSamples << " (left out of peak and rms)\n";
    out << "wav: " << wav.sampleCount() << " samples, " << wav.fileBytes() << " bytes\n";
}

}  // namespace

int inspectAudio(CommandStreams streams, bool timestamps, std::ostream& wavStream) {
    AudioFrameReader reader(streams.in, timestamps);
    AudioStats stats;
    WavWriter wav(wavStream);
    AudioFrame frame;
    int status = exitValid;
    for (;;) {
        const ReadStatus read = reader.next(frame);
        if (read == ReadStatus::end) break;
        if (read == ReadStatus::error) {
            streams.errors << "tovik-inspect: " << streams.name << ": " << reader.error().message
                           << "\n";
            status = reader.error().readFailure ? exitFileError : exitMalformed;
            break;
        }
        if (!wav.writeSamples(frame.samples)) {
            if (wav.limitReached()) {
                streams.errors << "tovik-inspect: " << streams.name
                               << ": the audio passes the 4 GiB limit of a WAV"
                               << " file; the WAV holds the first " << stats.summary().frames
                               << " frames\n";
            } else {
                streams.errors << "tovik-inspect: writing the WAV file failed\n";
            }
            status = exitFileError;
            break;
        }
        stats.add(frame);
    }
    if (!wav.finish()) {
        streams.errors << "tovik-inspect: writing the WAV file failed\n";
        status = exitFileError;
    }
    printAudioReport(stats.summary(), timestamps, reader.recordBytes(), wav, streams.report);
    return status;
}

}  // namespace tovik::inspect
