// The recording's file, built from helper output made here: tracks, times, silence in
// gaps, speakers, and what is left when the program dies half way.
#include "tools/record/linux/movie_assembly.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>

extern "C" {
#include <libavcodec/codec_par.h>
}

#include "movie_fixtures.h"
#include "tests/unit/echo/synthetic_room.h"
#include "tools/record/linux/file_access.h"
#include "tools/record/linux/segment_demuxer.h"

namespace tovik::record {
namespace {

constexpr std::int64_t origin = 1'700'000'000'000;

OutputFiles created(const OutputPaths& paths) {
    auto made = createOutputFiles(paths, true);
    return std::move(std::get<OutputFiles>(made));
}

struct Recording {
    std::string directory = test::temporaryDirectory();
    OutputPaths paths = outputPathsFor(directory + "/call.mp4");
    OutputFiles files = created(paths);

    ~Recording() { std::filesystem::remove_all(directory); }

    std::string text(const std::string& path) const {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// A 1 kHz tone at 0.5 on the frames' samples.
inspect::AudioFrame toneFrame(std::int64_t captureMs) {
    inspect::AudioFrame frame;
    frame.captureMs = captureMs;
    for (std::size_t i = 0; i < frame.samples.size(); ++i) {
        frame.samples[i] =
            0.5f *
            static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
    }
    return frame;
}

double rms(const std::vector<float>& samples, double fromSeconds, double toSeconds) {
    const auto from = static_cast<std::size_t>(fromSeconds * 48000);
    const auto to = std::min(samples.size(), static_cast<std::size_t>(toSeconds * 48000));
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += samples[i] * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

const test::ProbedStream* stream(const test::ProbedMovie& movie, const std::string& codec) {
    for (const test::ProbedStream& found : movie.streams) {
        if (found.codec == codec) return &found;
    }
    return nullptr;
}

TEST(SegmentDemuxerTest, ReadsTheFormatAndEachSegmentsPictures) {
    const auto records = test::windowTapRecords(9, 3, origin, 100);
    ASSERT_EQ(records.size(), 4u);
    auto created = SegmentDemuxer::create(records[0].payload);
    auto& demuxer = std::get<std::unique_ptr<SegmentDemuxer>>(created);
    EXPECT_EQ(demuxer->parameters()->width, 64);
    EXPECT_GT(demuxer->parameters()->extradata_size, 0);
    auto second = std::get<std::vector<SegmentPicture>>(demuxer->pictures(records[2].payload));
    ASSERT_EQ(second.size(), 3u);
    EXPECT_TRUE(second[0].key);
    EXPECT_FALSE(second[1].key);
    EXPECT_DOUBLE_EQ(second[0].ptsMs, 300.0);
    EXPECT_DOUBLE_EQ(second[2].ptsMs, 500.0);

    const std::vector<std::uint8_t> garbage(100, 7);
    EXPECT_TRUE(std::holds_alternative<std::string>(demuxer->pictures(garbage)));
    EXPECT_TRUE(std::holds_alternative<std::string>(SegmentDemuxer::create(garbage)));
}

TEST(MovieAssemblyTest, SoundPicturesAndSpeakersLineUpOnTheWallClock) {
    Recording recording;
    MovieAssembly assembly(origin, recording.files, true);
    // The window tap starts 300 ms in, a picture every 100 ms, a segment every 10.
    const auto records = test::windowTapRecords(60, 10, origin + 300, 100);
    assembly.addSegment(records[0]);
    ASSERT_TRUE(assembly.videoKnown());
    ASSERT_TRUE(assembly.begin(true));
    // Sound from 200 ms to 6.2 s, with 1 s missing from 3 s on.
    std::int64_t nextSegment = 1;
    for (std::int64_t at = 200; at < 6200; at += 20) {
        if (at < 3000 || at >= 4000) assembly.addAudioFrame(toneFrame(origin + at));
        if (nextSegment < static_cast<std::int64_t>(records.size()) &&
            records[static_cast<std::size_t>(nextSegment)].wallClockMs + 1000 <= origin + at) {
            assembly.addSegment(records[static_cast<std::size_t>(nextSegment++)]);
        }
        if (at % 200 == 0) {
            const std::vector<std::string> speaking = at >= 1000 && at < 2000
                                                          ? std::vector<std::string>{"Ana Lopez"}
                                                          : std::vector<std::string>{};
            assembly.addSpeakerPoll({origin + at, "meet", "ok", speaking});
        }
        ASSERT_TRUE(assembly.advance(origin + at));
    }
    while (nextSegment < static_cast<std::int64_t>(records.size())) {
        assembly.addSegment(records[static_cast<std::size_t>(nextSegment++)]);
    }
    ASSERT_TRUE(assembly.finish(origin + 6300)) << assembly.problem();

    const test::ProbedMovie movie = test::probe(recording.paths.movie);
    ASSERT_EQ(movie.error, "");
    ASSERT_EQ(movie.streams.size(), 3u);
    const test::ProbedStream* video = stream(movie, "h264");
    const test::ProbedStream* sound = stream(movie, "aac");
    ASSERT_TRUE(video && sound && stream(movie, "mov_text"));
    EXPECT_EQ(video->packets, 60);
    // The first picture is shown from the start; the others at their wall-clock times.
    EXPECT_DOUBLE_EQ(video->packetSeconds[0], 0.0);
    EXPECT_NEAR(video->packetSeconds[1], 0.4, 0.001);
    EXPECT_NEAR(video->packetSeconds[59], 6.2, 0.001);
    // Both tracks run to the stop (the last picture held).
    EXPECT_NEAR(video->endSeconds, 6.3, 0.001);
    EXPECT_NEAR(sound->endSeconds, 6.3, 0.025);

    const std::vector<float> samples = test::decodeSound(recording.paths.movie);
    EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, 6.3, 0.025);
    EXPECT_LT(rms(samples, 0.0, 0.19), 0.01);   // nothing before the first frame
    EXPECT_GT(rms(samples, 0.25, 2.95), 0.3);   // the tone
    EXPECT_LT(rms(samples, 3.01, 3.99), 0.01);  // the gap is silent
    EXPECT_GT(rms(samples, 4.05, 6.15), 0.3);
    EXPECT_LT(rms(samples, 6.23, 6.3), 0.01);  // silence after the last frame
    // The tone starts within a few samples of 200 ms (the encoder's priming accounted for).
    std::size_t first = 0;
    while (first < samples.size() && std::fabs(samples[first]) < 0.05f) ++first;
    EXPECT_NEAR(static_cast<double>(first) / 48.0, 200.0, 1.0);

    EXPECT_EQ(recording.text(recording.paths.speakers),
              "WEBVTT\n\nNOTE Who spoke when, from the speaker polls of tovik-audio-tap; times "
              "from the start of the recording.\n\n00:00:01.000 --> 00:00:02.000\nAna Lopez\n\n");
    const RecordingSummary summary = assembly.summary();
    EXPECT_TRUE(summary.video && summary.audio && summary.captions);
    EXPECT_EQ(summary.durationMs, 6300);
    EXPECT_EQ(summary.placement.gaps, 1);
    EXPECT_EQ(summary.speakers, std::vector<std::string>{"Ana Lopez"});
}

// A 440 Hz tone at 0.4 that has been playing all along: frames from fromMs to toMs, at
// its peak when the first of them begins (a recording that starts or resumes mid-waveform).
std::vector<inspect::AudioFrame> toneAtItsPeak(std::int64_t fromMs, std::int64_t toMs) {
    std::vector<inspect::AudioFrame> frames;
    std::size_t n = 0;
    for (std::int64_t at = fromMs; at < toMs; at += 20) {
        inspect::AudioFrame frame;
        frame.captureMs = origin + at;
        for (float& sample : frame.samples) {
            sample = 0.4f * static_cast<float>(
                                std::cos(2 * M_PI * 440.0 * static_cast<double>(n++) / 48000.0));
        }
        frames.push_back(frame);
    }
    return frames;
}

// The sound jumps from silence to the tone's peak where it begins and where it comes back
// after a gap: as a step, the AAC encoder overshoots the tone there (a click).
TEST(MovieAssemblyTest, SoundThatBeginsMidWaveformStartsWithoutAClick) {
    struct Case {
        const char* what;
        std::int64_t firstMs;  // the first frame's capture time, after the origin
    };
    // 21 ms: the first frame lands right after the encoder's priming; 150 ms: after silence.
    for (const Case& c : {Case{"at the start", 21}, Case{"after silence", 150}}) {
        Recording recording;
        MovieAssembly assembly(origin, recording.files, false);
        ASSERT_TRUE(assembly.begin(true));
        std::vector<inspect::AudioFrame> frames = toneAtItsPeak(c.firstMs, 1000);
        const std::vector<inspect::AudioFrame> resumed = toneAtItsPeak(1500, 2000);
        frames.insert(frames.end(), resumed.begin(), resumed.end());
        for (const inspect::AudioFrame& frame : frames) {
            assembly.addAudioFrame(frame);
            ASSERT_TRUE(assembly.advance(*frame.captureMs));
        }
        ASSERT_TRUE(assembly.finish(origin + 2000)) << assembly.problem();
        const std::vector<float> samples = test::decodeSound(recording.paths.movie);
        ASSERT_GE(samples.size(), 1900u * 48);
        float peak = 0.0f;
        for (std::size_t i = 0; i < 1900 * 48; ++i) peak = std::max(peak, std::fabs(samples[i]));
        EXPECT_LE(peak, 0.42f) << c.what;
        // Nothing of the tone is lost past its first few ms, at the start and after the gap.
        const double first = static_cast<double>(c.firstMs) / 1000;
        EXPECT_GT(rms(samples, first + 0.003, first + 0.1), 0.27) << c.what;
        EXPECT_GT(rms(samples, 1.503, 1.6), 0.27) << c.what;
        EXPECT_LT(rms(samples, 1.02, 1.49), 0.01) << c.what;
    }
}

TEST(MovieAssemblyTest, TracksWithNothingInThemAreTakenOut) {
    Recording recording;
    MovieAssembly assembly(origin, recording.files, true);
    const auto records = test::windowTapRecords(1, 10, origin + 100, 100);
    assembly.addSegment(records[0]);  // a video track is declared, but no picture ever comes
    ASSERT_TRUE(assembly.begin(true));
    for (std::int64_t at = 100; at < 5000; at += 20) {
        assembly.addAudioFrame(toneFrame(origin + at));
        assembly.addSpeakerPoll({origin + at, "", "no-meeting", {}});
        ASSERT_TRUE(assembly.advance(origin + at));
    }
    ASSERT_TRUE(assembly.finish(origin + 5000));
    const test::ProbedMovie movie = test::probe(recording.paths.movie);
    ASSERT_EQ(movie.error, "");
    ASSERT_EQ(movie.streams.size(), 1u);
    EXPECT_EQ(movie.streams[0].codec, "aac");
    EXPECT_NEAR(movie.streams[0].endSeconds, 5.0, 0.025);
    EXPECT_FALSE(assembly.summary().captions);
}

TEST(MovieAssemblyTest, WhatWasWrittenBeforeTheProgramDiedStillPlays) {
    Recording recording;
    auto assembly = std::make_unique<MovieAssembly>(origin, recording.files, false);
    const auto records = test::windowTapRecords(100, 10, origin + 100, 100);
    assembly->addSegment(records[0]);
    ASSERT_TRUE(assembly->begin(true));
    std::size_t nextSegment = 1;
    for (std::int64_t at = 100; at < 9000; at += 20) {
        assembly->addAudioFrame(toneFrame(origin + at));
        if (nextSegment < records.size() &&
            records[nextSegment].wallClockMs + 1000 <= origin + at) {
            assembly->addSegment(records[nextSegment++]);
        }
        ASSERT_TRUE(assembly->advance(origin + at));
    }
    // The program is gone: no finish(). What is on disk ends with the last whole fragment.
    assembly.reset();
    const test::ProbedMovie movie = test::probe(recording.paths.movie);
    ASSERT_EQ(movie.error, "");
    const test::ProbedStream* video = stream(movie, "h264");
    const test::ProbedStream* sound = stream(movie, "aac");
    ASSERT_TRUE(video && sound);
    // Fragments are cut every 2 s: at most that much (and the segment in flight) is lost.
    EXPECT_GT(sound->endSeconds, 9.0 - 2.1);
    EXPECT_GT(video->packetSeconds.back(), 9.0 - 2.1 - 1.0);
}

}  // namespace
}  // namespace tovik::record

namespace tovik::record {
namespace {

namespace room = echo::testing;

double levelDb(const std::vector<float>& samples, double fromSeconds, double toSeconds) {
    return 20.0 * std::log10(std::max(rms(samples, fromSeconds, toSeconds), 1e-9));
}

inspect::AudioFrame frameOf(const std::vector<float>& signal, std::size_t index) {
    inspect::AudioFrame frame;
    frame.captureMs = origin + static_cast<std::int64_t>(index) * 20;
    std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(index * frame.samples.size()),
                frame.samples.size(), frame.samples.begin());
    return frame;
}

TEST(MovieAssemblyTest, TheMicrophoneGivesThreeNamedSoundTracksWithTheEchoRemovedFromYou) {
    Recording recording;
    MovieAssembly assembly(origin, recording.files, true, true);
    ASSERT_TRUE(assembly.begin(true, true));
    // The far side talks all along into a room; the user speaks from 7 s on.
    constexpr std::size_t seconds = 12;
    const std::vector<float> far = room::speech({110.0, 11, 0.1}, seconds * 48000);
    std::vector<float> voice = room::speech({230.0, 23, 0.06}, seconds * 48000);
    room::silence(voice, 0, 7 * 48000);
    const std::vector<float> microphone = room::mix(room::echoOf(far, room::Room{}), voice);
    for (std::size_t i = 0; i < seconds * 50; ++i) {
        assembly.addAudioFrame(frameOf(far, i));
        assembly.addMicrophoneFrame(frameOf(microphone, i));
        if (i % 10 == 0) {
            assembly.addSpeakerPoll({origin + static_cast<std::int64_t>(i) * 20, "meet", "ok", {}});
        }
        ASSERT_TRUE(assembly.advance(origin + static_cast<std::int64_t>(i) * 20));
    }
    ASSERT_TRUE(assembly.finish(origin + seconds * 1000)) << assembly.problem();

    const test::ProbedMovie movie = test::probe(recording.paths.movie);
    ASSERT_EQ(movie.error, "");
    ASSERT_EQ(movie.streams.size(), 4u);
    const char* names[] = {"Meeting", "Others", "You"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(movie.streams[i].codec, "aac");
        EXPECT_EQ(movie.streams[i].handler, names[i]);
        EXPECT_EQ(movie.streams[i].isDefault, i == 0) << names[i];
        EXPECT_NEAR(movie.streams[i].endSeconds, 12.0, 0.025) << names[i];
    }
    EXPECT_EQ(movie.streams[3].codec, "mov_text");

    const std::vector<float> meeting = test::decodeSound(recording.paths.movie, 0);
    const std::vector<float> others = test::decodeSound(recording.paths.movie, 1);
    const std::vector<float> you = test::decodeSound(recording.paths.movie, 2);
    EXPECT_EQ(test::decodeSound(recording.paths.movie), meeting);  // what players play
    const std::vector<float> echo = room::echoOf(far, room::Room{});
    // The far side's echo is gone from "You" once the canceller has found it...
    EXPECT_LT(levelDb(you, 3, 7), 20.0 * std::log10(std::max(rms(echo, 3, 7), 1e-9)) - 25.0);
    // ...and the user's voice is kept while both talk (within 6 dB in double talk).
    EXPECT_NEAR(levelDb(you, 8, 12), levelDb(voice, 8, 12), 6.0);
    // "Meeting" is what the computer played with the user's voice on top.
    EXPECT_NEAR(levelDb(meeting, 3, 7), levelDb(others, 3, 7), 0.5);
    EXPECT_NEAR(levelDb(meeting, 8, 12),
                10.0 * std::log10(std::pow(rms(others, 8, 12), 2) + std::pow(rms(you, 8, 12), 2)),
                1.5);
    // While the user speaks, "You" is among the speakers.
    const std::string cues = recording.text(recording.paths.speakers);
    EXPECT_NE(cues.find("00:00:07."), std::string::npos) << cues;
    EXPECT_NE(cues.find("\nYou\n"), std::string::npos) << cues;
    EXPECT_TRUE(assembly.summary().microphone);
}

TEST(MovieAssemblyTest, AMicrophoneThatNeverStartedLeavesTodaysSingleSoundTrack) {
    Recording recording;
    MovieAssembly assembly(origin, recording.files, false, true);
    for (std::int64_t at = 0; at < 3000; at += 20) {
        assembly.addAudioFrame(toneFrame(origin + at));
        if (at == 500) {
            ASSERT_TRUE(assembly.begin(true, false));
        }
        ASSERT_TRUE(assembly.advance(origin + at));
    }
    assembly.microphoneTapEnded();
    ASSERT_TRUE(assembly.finish(origin + 3000));
    const test::ProbedMovie movie = test::probe(recording.paths.movie);
    ASSERT_EQ(movie.streams.size(), 1u);
    EXPECT_EQ(movie.streams[0].codec, "aac");
    EXPECT_NE(movie.streams[0].handler, "Meeting");
    EXPECT_GT(rms(test::decodeSound(recording.paths.movie), 0.1, 2.9), 0.3);
    EXPECT_FALSE(assembly.summary().microphone);
}

TEST(MovieAssemblyTest, AMicrophoneLostOnTheWayLeavesYouSilentFromThenOn) {
    Recording recording;
    MovieAssembly assembly(origin, recording.files, false, true);
    ASSERT_TRUE(assembly.begin(true, true));
    inspect::AudioFrame loud = toneFrame(0);
    for (std::int64_t at = 0; at < 6000; at += 20) {
        assembly.addAudioFrame(toneFrame(origin + at));
        if (at < 3000) {
            loud.captureMs = origin + at;
            assembly.addMicrophoneFrame(loud);
        }
        if (at == 3000) assembly.microphoneTapEnded();
        ASSERT_TRUE(assembly.advance(origin + at));
    }
    ASSERT_TRUE(assembly.finish(origin + 6000));
    const std::vector<float> you = test::decodeSound(recording.paths.movie, 2);
    EXPECT_NEAR(static_cast<double>(you.size()) / 48000, 6.0, 0.05);
    EXPECT_GT(rms(you, 0.2, 2.9), 0.05);
    EXPECT_LT(rms(you, 3.2, 6.0), 0.001);
}

}  // namespace
}  // namespace tovik::record
