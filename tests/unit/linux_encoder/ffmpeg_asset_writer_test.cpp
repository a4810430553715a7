#include "backends/linux/encoder/ffmpeg_asset_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "backends/linux/encoder/h264_encoder.h"
#include "core/window/encoder_pace.h"
#include "encoder_test_support.h"

namespace tovik::test {
namespace {

constexpr std::int64_t kBaseNs = 123'456'789'012'345;  // a monotonic clock ~34 h after boot
constexpr Rgb kPalette[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {40, 40, 40}};

// The tests of segments and times feed pictures faster than they are timed, which a busy
// machine may make the pace take as falling behind: its extra segments are not theirs to
// test, so they keep one effort.
EncoderPaceSettings oneEffort() {
    EncoderPaceSettings pace;
    pace.overloaded = 1e9;
    pace.overloadedWhenTurnedAway = 1e9;
    return pace;
}

AssetWriterSettings canvas(std::int32_t width, std::int32_t height) {
    AssetWriterSettings settings;
    settings.width = width;
    settings.height = height;
    return settings;
}

// Picture i of a run: its time, and a colour that changes every 15 pictures.
struct Fed {
    MediaTime time;
    Rgb colour;
};

std::vector<Fed> timeline(const std::vector<double>& secondsFromStart) {
    std::vector<Fed> fed;
    for (std::size_t i = 0; i < secondsFromStart.size(); ++i) {
        fed.push_back(Fed{nanoseconds(kBaseNs + std::llround(secondsFromStart[i] * 1e9)),
                          kPalette[(i / 15) % std::size(kPalette)]});
    }
    return fed;
}

std::vector<double> steady(int count, double fromSeconds = 0, double rate = 30) {
    std::vector<double> seconds;
    for (int i = 0; i < count; ++i) seconds.push_back(fromSeconds + i / rate);
    return seconds;
}

// Appends every picture, waiting while the writer is busy, as the capture path would if
// it never dropped a picture.
void feed(AssetWriter& writer, const std::vector<Fed>& fed, std::int32_t width, std::int32_t height,
          PixelBuffer::Format format) {
    for (const Fed& picture : fed) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!writer.isReadyForMoreMediaData()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "writer never became ready";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        SampleBuffer buffer{true, picture.time,
                            solidPicture(width, height, picture.colour, format)};
        ASSERT_TRUE(writer.appendSampleBuffer(buffer));
    }
}

bool sameTime(const MediaTime& a, const MediaTime& b) {
    return a.value == b.value && a.timescale == b.timescale && a.flags == b.flags &&
           a.epoch == b.epoch;
}

bool near(const Rgb& a, const Rgb& b) {
    constexpr int tolerance = 16;
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::vector<std::uint8_t> join(const std::vector<const DeliveredSegment*>& parts) {
    std::vector<std::uint8_t> bytes;
    for (const auto* part : parts)
        bytes.insert(bytes.end(), part->bytes.begin(), part->bytes.end());
    return bytes;
}

struct Recording {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    PixelBuffer::Format format;
    std::vector<double> seconds;             // picture times from the session start
    std::vector<std::size_t> segmentStarts;  // index of each media segment's first picture
    double sessionLeadSeconds = 0;           // session started this long before the first picture
};

void PrintTo(const Recording& recording, std::ostream* out) { *out << recording.name; }

class SegmentRun : public ::testing::TestWithParam<Recording> {};

TEST_P(SegmentRun, SegmentsDecodeToEveryPictureWithTheirTimesAndColours) {
    const Recording& run = GetParam();
    const std::vector<Fed> fed = timeline(run.seconds);
    CollectingDelegate delegate;
    FfmpegAssetWriter writer(canvas(run.width, run.height), delegate, oneEffort());
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(
        nanoseconds(fed.front().time.value - std::llround(run.sessionLeadSeconds * 1e9)));
    feed(writer, fed, run.width, run.height, run.format);
    writer.markAsFinished();
    writer.finishWriting();
    ASSERT_EQ(writer.status(), AssetWriterStatus::completed);
    EXPECT_FALSE(writer.error());

    const auto segments = delegate.segments();
    ASSERT_EQ(segments.size(), run.segmentStarts.size() + 1);
    EXPECT_FALSE(delegate.callsOverlapped());
    EXPECT_NE(segments.front().thread, std::this_thread::get_id());
    for (const auto& segment : segments) EXPECT_EQ(segment.thread, segments.front().thread);

    // The initialization segment first, once, without a report.
    EXPECT_EQ(segments.front().type, AssetSegmentType::initialization);
    EXPECT_FALSE(segments.front().report);

    // Media segments start at the expected pictures, reported in the caller's own times.
    for (std::size_t k = 0; k < run.segmentStarts.size(); ++k) {
        const DeliveredSegment& segment = segments[k + 1];
        SCOPED_TRACE("segment " + std::to_string(k));
        EXPECT_EQ(segment.type, AssetSegmentType::separable);
        ASSERT_TRUE(segment.report);
        ASSERT_EQ(segment.report->trackReports.size(), 1u);
        EXPECT_TRUE(sameTime(segment.report->trackReports[0].earliestPresentationTimeStamp,
                             fed[run.segmentStarts[k]].time));
    }

    const int evenWidth = run.width + run.width % 2;
    const int evenHeight = run.height + run.height % 2;

    // Everything together: every picture, at its time, in its colour.
    std::vector<const DeliveredSegment*> all;
    for (const auto& segment : segments) all.push_back(&segment);
    const DecodedVideo whole = decode(join(all));
    ASSERT_EQ(whole.error, "");
    EXPECT_EQ(whole.width, evenWidth);
    EXPECT_EQ(whole.height, evenHeight);
    ASSERT_EQ(whole.seconds.size(), fed.size());
    for (std::size_t i = 0; i < fed.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_NEAR(whole.seconds[i] - whole.seconds[0], run.seconds[i] - run.seconds[0], 0.001);
        EXPECT_TRUE(near(whole.centres[i], fed[i].colour))
            << whole.centres[i].r << "," << whole.centres[i].g << "," << whole.centres[i].b;
    }

    // Each media segment alone after the initialization segment: starts with a key frame
    // and holds exactly its own pictures, at their times.
    for (std::size_t k = 0; k < run.segmentStarts.size(); ++k) {
        SCOPED_TRACE("segment " + std::to_string(k));
        const std::size_t first = run.segmentStarts[k];
        const std::size_t end =
            k + 1 < run.segmentStarts.size() ? run.segmentStarts[k + 1] : fed.size();
        const DecodedVideo alone = decode(join({&segments[0], &segments[k + 1]}));
        ASSERT_EQ(alone.error, "");
        EXPECT_TRUE(alone.firstPacketIsKey);
        EXPECT_TRUE(alone.firstFrameIsKey);
        ASSERT_EQ(alone.seconds.size(), end - first);
        EXPECT_NEAR(alone.seconds[0], run.seconds[first] - run.seconds[0], 0.001);
        EXPECT_TRUE(near(alone.centres.back(), fed[end - 1].colour));
    }
}

std::vector<double> pausedForFiveSeconds() {
    std::vector<double> seconds = steady(45);
    for (double s : steady(45, 6.5)) seconds.push_back(s);
    return seconds;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SegmentRun,
    ::testing::Values(
        // 7 s at 30 per second: cuts at 2, 4 and 6 s.
        Recording{"hd", 1280, 720, PixelBuffer::Format::bgrx, steady(210), {0, 60, 120, 180}},
        Recording{"odd", 1001, 601, PixelBuffer::Format::bgrx, steady(210), {0, 60, 120, 180}},
        Recording{"odd_i420", 321, 241, PixelBuffer::Format::i420, steady(75), {0, 60}},
        // Even I420 pictures go to the encoder without a copy.
        Recording{"hd_i420", 1280, 720, PixelBuffer::Format::i420, steady(75), {0, 60}},
        // Capture paused for 5 s: the first picture after the pause starts a segment.
        Recording{"pause", 640, 360, PixelBuffer::Format::bgrx, pausedForFiveSeconds(), {0, 45}},
        // Irregular arrival: cut at the first picture at or after 2 s.
        Recording{"irregular",
                  640,
                  360,
                  PixelBuffer::Format::bgrx,
                  {0, 0.5, 1.2, 1.99, 2.3, 2.31, 4.0, 4.29, 4.4},
                  {0, 4, 8}},
        // Session started 1.5 s before the first picture, whose time the report still
        // carries exactly; intervals count from each segment's first picture.
        Recording{"late_first_picture",
                  640,
                  360,
                  PixelBuffer::Format::bgrx,
                  steady(90, 1.5),
                  {0, 60},
                  1.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FfmpegAssetWriter, TheLastPictureLastsUntilTheSessionEnds) {
    struct Case {
        const char* name;
        std::vector<double> seconds;  // picture times from the first
        std::optional<double> end;    // session end, from the first picture
        double streamEnd;             // where the decoded stream ends
        std::size_t mediaSegments;
    };
    const Case cases[] = {
        {"a still window: one picture, stopped 6 s later", {0}, 6.0, 6.0, 1},
        {"stopped 1.2 s after the last picture of the second segment", steady(75), 3.7, 3.7, 2},
        {"a picture that came just before the stop", {0, 0.5, 0.999}, 1.0, 1.0, 1},
        {"no end: the last picture lasts as long as the one before it", {0, 0.5, 0.6}, {}, 0.7, 1},
        {"an end not after the last picture changes nothing", {0, 0.5, 0.6}, 0.6, 0.7, 1},
    };
    const std::int32_t width = 64, height = 48;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Fed> fed = timeline(c.seconds);
        CollectingDelegate delegate;
        FfmpegAssetWriter writer(canvas(width, height), delegate, oneEffort());
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(fed.front().time);
        feed(writer, fed, width, height, PixelBuffer::Format::bgrx);
        if (c.end) writer.endSession(nanoseconds(kBaseNs + std::llround(*c.end * 1e9)));
        writer.markAsFinished();
        writer.finishWriting();
        ASSERT_EQ(writer.status(), AssetWriterStatus::completed);

        const auto segments = delegate.segments();
        ASSERT_EQ(segments.size(), c.mediaSegments + 1);
        std::vector<const DeliveredSegment*> all;
        for (const auto& segment : segments) all.push_back(&segment);
        const DecodedVideo whole = decode(join(all));
        ASSERT_EQ(whole.error, "");
        ASSERT_EQ(whole.seconds.size(), c.seconds.size());
        EXPECT_NEAR(whole.durationSeconds, c.streamEnd, 0.0015);
        // The last segment alone ends there too.
        const DecodedVideo last = decode(join({all.front(), all.back()}));
        ASSERT_EQ(last.error, "");
        EXPECT_NEAR(last.durationSeconds, c.streamEnd, 0.0015);
    }
}

TEST(FfmpegAssetWriter, AppendRejectsWhatItCannotEncode) {
    const std::int32_t width = 64, height = 48;
    const auto picture = solidPicture(width, height, {255, 0, 0});
    auto wrongSize = solidPicture(width + 2, height, {255, 0, 0});
    auto shortBytes = std::make_shared<PixelBuffer>(*picture);
    shortBytes->bytes.resize(shortBytes->bytes.size() - 1);

    struct Case {
        const char* name;
        SampleBuffer buffer;
    };
    const MediaTime start = nanoseconds(kBaseNs);
    const Case cases[] = {
        {"invalid", {false, nanoseconds(kBaseNs + 50'000'000), picture}},
        {"no pixels", {true, nanoseconds(kBaseNs + 50'000'000), nullptr}},
        {"other size", {true, nanoseconds(kBaseNs + 50'000'000), wrongSize}},
        {"too few bytes", {true, nanoseconds(kBaseNs + 50'000'000), shortBytes}},
        {"before the session", {true, nanoseconds(kBaseNs - 1'000'000), picture}},
        {"same time as the last", {true, start, picture}},
        {"earlier than the last", {true, nanoseconds(kBaseNs - 1), picture}},
        {"within the same millisecond", {true, nanoseconds(kBaseNs + 400'000), picture}},
        {"indefinite time",
         {true, MediaTime{0, 0, MediaTime::kValid | MediaTime::kIndefinite, 0}, picture}},
        {"other epoch",
         {true, MediaTime{kBaseNs + 50'000'000, 1'000'000'000, MediaTime::kValid, 1}, picture}},
    };
    CollectingDelegate delegate;
    FfmpegAssetWriter writer(canvas(width, height), delegate);
    EXPECT_FALSE(writer.appendSampleBuffer({true, start, picture})) << "before startWriting";
    ASSERT_TRUE(writer.startWriting());
    EXPECT_FALSE(writer.appendSampleBuffer({true, start, picture})) << "before startSession";
    writer.startSession(start);
    ASSERT_TRUE(writer.appendSampleBuffer({true, start, picture}));
    for (const Case& c : cases) {
        EXPECT_FALSE(writer.appendSampleBuffer(c.buffer)) << c.name;
    }
    EXPECT_TRUE(writer.appendSampleBuffer({true, nanoseconds(kBaseNs + 33'333'333), picture}));
    writer.markAsFinished();
    EXPECT_FALSE(writer.isReadyForMoreMediaData());
    EXPECT_FALSE(writer.appendSampleBuffer({true, nanoseconds(kBaseNs + 66'666'667), picture}))
        << "after markAsFinished";
    writer.finishWriting();
    EXPECT_EQ(writer.status(), AssetWriterStatus::completed);
    const auto segments = delegate.segments();
    ASSERT_EQ(segments.size(), 2u);
    std::vector<std::uint8_t> bytes = segments[0].bytes;
    bytes.insert(bytes.end(), segments[1].bytes.begin(), segments[1].bytes.end());
    EXPECT_EQ(decode(bytes).seconds.size(), 2u) << "only the two accepted pictures";
}

TEST(FfmpegAssetWriter, QueueIsBoundedWhileTheWorkerIsBusy) {
    const std::int32_t width = 64, height = 48;
    const auto picture = solidPicture(width, height, {0, 0, 255});
    CollectingDelegate delegate;
    delegate.hold();
    FfmpegAssetWriter writer(canvas(width, height), delegate);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(nanoseconds(kBaseNs));
    ASSERT_TRUE(writer.appendSampleBuffer({true, nanoseconds(kBaseNs), picture}));
    delegate.waitForCalls(1);  // the worker now waits inside the delegate

    std::int64_t ns = kBaseNs;
    for (std::size_t i = 0; i < FfmpegAssetWriter::kQueueCapacity; ++i) {
        EXPECT_TRUE(writer.isReadyForMoreMediaData());
        ns += 33'333'333;
        EXPECT_TRUE(writer.appendSampleBuffer({true, nanoseconds(ns), picture}));
    }
    EXPECT_FALSE(writer.isReadyForMoreMediaData());
    EXPECT_FALSE(writer.appendSampleBuffer({true, nanoseconds(ns + 33'333'333), picture}));

    delegate.release();
    writer.finishWriting();
    EXPECT_EQ(writer.status(), AssetWriterStatus::completed);
    const auto segments = delegate.segments();
    ASSERT_EQ(segments.size(), 2u);
    std::vector<std::uint8_t> bytes = segments[0].bytes;
    bytes.insert(bytes.end(), segments[1].bytes.begin(), segments[1].bytes.end());
    EXPECT_EQ(decode(bytes).seconds.size(), 1 + FfmpegAssetWriter::kQueueCapacity);
}

TEST(FfmpegAssetWriter, UncopiedPicturesAreLetGoOnceEncodedAndLeftUnchanged) {
    // The pictures' deleter stands for the capture's pool taking a canvas back: it counts
    // the returns and checks that nobody wrote into the planes meanwhile.
    const std::int32_t width = 64, height = 48;
    const std::shared_ptr<const PixelBuffer> original =
        solidPicture(width, height, {0, 0, 255}, PixelBuffer::Format::i420);
    std::atomic<int> returned{0};
    std::atomic<int> altered{0};
    auto lend = [&] {
        return std::shared_ptr<const PixelBuffer>(
            new PixelBuffer(*original), [&](const PixelBuffer* picture) {
                if (picture->bytes != original->bytes) ++altered;
                delete picture;
                ++returned;
            });
    };
    CollectingDelegate delegate;
    delegate.hold();
    FfmpegAssetWriter writer(canvas(width, height), delegate);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(nanoseconds(kBaseNs));
    ASSERT_TRUE(writer.appendSampleBuffer({true, nanoseconds(kBaseNs), lend()}));
    // The worker hands out segments only after encoding the picture.
    delegate.waitForCalls(1);
    EXPECT_EQ(returned, 1) << "the encoder still holds the first picture";

    ASSERT_TRUE(writer.appendSampleBuffer({true, nanoseconds(kBaseNs + 33'333'333), lend()}));
    ASSERT_TRUE(writer.appendSampleBuffer({true, nanoseconds(kBaseNs + 66'666'667), lend()}));
    EXPECT_EQ(returned, 1) << "queued pictures are kept until encoded";
    delegate.release();
    writer.finishWriting();
    ASSERT_EQ(writer.status(), AssetWriterStatus::completed);
    EXPECT_EQ(returned, 3);
    EXPECT_EQ(altered, 0);

    const auto segments = delegate.segments();
    ASSERT_EQ(segments.size(), 2u);
    std::vector<std::uint8_t> bytes = segments[0].bytes;
    bytes.insert(bytes.end(), segments[1].bytes.begin(), segments[1].bytes.end());
    const DecodedVideo video = decode(bytes);
    ASSERT_EQ(video.centres.size(), 3u);
    for (const Rgb& centre : video.centres) EXPECT_TRUE(near(centre, {0, 0, 255}));
}

TEST(FfmpegAssetWriter, FinishWithoutPicturesDeliversNothing) {
    for (const bool session : {false, true}) {
        SCOPED_TRACE(session ? "session started" : "no session");
        CollectingDelegate delegate;
        FfmpegAssetWriter writer(canvas(640, 480), delegate);
        ASSERT_TRUE(writer.startWriting());
        if (session) writer.startSession(nanoseconds(kBaseNs));
        writer.markAsFinished();
        writer.finishWriting();
        EXPECT_EQ(writer.status(), AssetWriterStatus::completed);
        EXPECT_FALSE(writer.error());
        EXPECT_TRUE(delegate.segments().empty());
    }
}

TEST(FfmpegAssetWriter, CancelAndDestructionLeaveNothingRunning) {
    enum class End { cancel, destroy, finish, cancelBeforeStart };
    for (const End end : {End::cancel, End::destroy, End::finish, End::cancelBeforeStart}) {
        SCOPED_TRACE(static_cast<int>(end));
        const std::size_t threadsBefore = threadCount();
        CollectingDelegate delegate;
        std::size_t deliveredAtEnd = 0;
        {
            auto writer = std::make_unique<FfmpegAssetWriter>(canvas(1280, 720), delegate);
            if (end == End::cancelBeforeStart) {
                writer->cancelWriting();
                EXPECT_EQ(writer->status(), AssetWriterStatus::cancelled);
                EXPECT_FALSE(writer->startWriting());
                continue;
            }
            ASSERT_TRUE(writer->startWriting());
            EXPECT_GT(threadCount(), threadsBefore);
            const std::vector<Fed> fed = timeline(steady(75));
            writer->startSession(fed.front().time);
            feed(*writer, fed, 1280, 720, PixelBuffer::Format::bgrx);
            switch (end) {
                case End::cancel:
                    writer->cancelWriting();
                    EXPECT_EQ(writer->status(), AssetWriterStatus::cancelled);
                    EXPECT_FALSE(writer->isReadyForMoreMediaData());
                    EXPECT_FALSE(
                        writer->appendSampleBuffer({true, nanoseconds(kBaseNs + 10'000'000'000),
                                                    solidPicture(1280, 720, {})}));
                    break;
                case End::finish:
                    writer->finishWriting();
                    EXPECT_EQ(writer->status(), AssetWriterStatus::completed);
                    break;
                default:
                    break;
            }
            deliveredAtEnd = delegate.segments().size();
        }
        EXPECT_EQ(settleThreadCount(threadsBefore), threadsBefore);
        EXPECT_EQ(delegate.segments().size(), deliveredAtEnd) << "a delegate call after the end";
    }
}

TEST(FfmpegAssetWriter, StartWritingFailsWithAnError) {
    struct Case {
        const char* name;
        AssetWriterSettings settings;
        bool fromFfmpeg;
    };
    AssetWriterSettings noWidth = canvas(0, 480);
    AssetWriterSettings noInterval = canvas(640, 480);
    noInterval.segmentIntervalSeconds = 0;
    AssetWriterSettings laterStart = canvas(640, 480);
    laterStart.initialSegmentStartTime = MediaTime::make(1, 1);
    AssetWriterSettings tooLarge = canvas(100000, 100000);
    const Case cases[] = {
        {"no width", noWidth, false},
        {"no interval", noInterval, false},
        {"initial segment start time other than zero", laterStart, false},
        {"too large to allocate", tooLarge, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollectingDelegate delegate;
        FfmpegAssetWriter writer(c.settings, delegate);
        EXPECT_FALSE(writer.startWriting());
        EXPECT_EQ(writer.status(), AssetWriterStatus::failed);
        ASSERT_TRUE(writer.error());
        EXPECT_FALSE(writer.error()->description.empty());
        EXPECT_EQ(writer.error()->underlyingCode.has_value(), c.fromFfmpeg);
        EXPECT_FALSE(writer.isReadyForMoreMediaData());
        writer.finishWriting();
        EXPECT_EQ(writer.status(), AssetWriterStatus::failed);
        EXPECT_TRUE(delegate.segments().empty());
    }
}

TEST(FfmpegAssetWriter, EveryEffortHasTheParameterSetsOfTheInitializationSegment) {
    // The initialization segment is written once, with the first effort's parameter sets;
    // every other effort must code its pictures with the very same ones.
    const std::pair<int, int> sizes[] = {{1920, 1080}, {1280, 720}, {642, 362}, {64, 48}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        encoder::H264Encoder rich;
        ASSERT_FALSE(rich.open(width, height, encoder::tuningFor(EncoderEffort::textFriendly)));
        const auto expected = rich.parameterSets();
        ASSERT_FALSE(expected.empty());
        for (const EncoderEffort effort : {EncoderEffort::cheapSearch, EncoderEffort::twoCores,
                                           EncoderEffort::cheapSearchTwoCores}) {
            SCOPED_TRACE(effortName(effort));
            encoder::H264Encoder other;
            ASSERT_FALSE(other.open(width, height, encoder::tuningFor(effort)));
            const auto sets = other.parameterSets();
            EXPECT_TRUE(std::equal(sets.begin(), sets.end(), expected.begin(), expected.end()));
        }
    }
}

struct EffortRun {
    const char* name;
    EncoderPaceSettings pace;
    int firstSlices;  // coded slices of the first picture, and of the last
    int lastSlices;
};

void PrintTo(const EffortRun& run, std::ostream* out) { *out << run.name; }

EncoderPaceSettings alwaysBehind() {
    EncoderPaceSettings pace;
    pace.windowMs = 100;
    pace.overloaded = 0;  // every window is too slow
    return pace;
}

EncoderPaceSettings alwaysRoom() {
    EncoderPaceSettings pace;
    pace.initial = EncoderEffort::cheapSearchTwoCores;
    pace.windowMs = 100;
    pace.overloaded = 1e9;
    pace.overloadedWhenTurnedAway = 1e9;
    pace.roomy = 1e9;  // every window has room
    pace.calmMs = 0;
    return pace;
}

class EffortChange : public ::testing::TestWithParam<EffortRun> {};

TEST_P(EffortChange, KeepsEveryPictureAtItsTimeAndEverySegmentDecodableAlone) {
    const EffortRun& run = GetParam();
    const std::int32_t width = 640, height = 360;
    const std::vector<Fed> fed = timeline(steady(150));  // 5 s
    CollectingDelegate delegate;
    FfmpegAssetWriter writer(canvas(width, height), delegate, run.pace);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(fed.front().time);
    feed(writer, fed, width, height, PixelBuffer::Format::bgrx);
    writer.markAsFinished();
    writer.finishWriting();
    ASSERT_EQ(writer.status(), AssetWriterStatus::completed);

    const auto segments = delegate.segments();
    ASSERT_GE(segments.size(), 4u);
    EXPECT_EQ(segments.front().type, AssetSegmentType::initialization);
    for (std::size_t k = 1; k < segments.size(); ++k)
        EXPECT_EQ(segments[k].type, AssetSegmentType::separable);

    std::vector<const DeliveredSegment*> all;
    for (const auto& segment : segments) all.push_back(&segment);
    const DecodedVideo whole = decode(join(all));
    ASSERT_EQ(whole.error, "");
    ASSERT_EQ(whole.seconds.size(), fed.size());
    ASSERT_EQ(whole.slices.size(), fed.size());
    for (std::size_t i = 0; i < fed.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_NEAR(whole.seconds[i], i / 30.0, 0.001);
        EXPECT_TRUE(near(whole.centres[i], fed[i].colour));
    }
    // The settings did change, both ways round as the pace asked.
    EXPECT_EQ(whole.slices.front(), run.firstSlices);
    EXPECT_EQ(whole.slices.back(), run.lastSlices);

    // Each segment alone after the one initialization segment: a key frame first, its
    // pictures at their times, and one setting throughout (changes come at segment starts).
    std::size_t first = 0;
    for (std::size_t k = 1; k < segments.size(); ++k) {
        SCOPED_TRACE("segment " + std::to_string(k));
        const DecodedVideo alone = decode(join({all[0], all[k]}));
        ASSERT_EQ(alone.error, "");
        EXPECT_TRUE(alone.firstPacketIsKey);
        EXPECT_TRUE(alone.firstFrameIsKey);
        ASSERT_FALSE(alone.seconds.empty());
        EXPECT_NEAR(alone.seconds[0], first / 30.0, 0.001);
        for (int slices : alone.slices) EXPECT_EQ(slices, alone.slices.front());
        first += alone.seconds.size();
    }
    EXPECT_EQ(first, fed.size());
}

INSTANTIATE_TEST_SUITE_P(
    Efforts, EffortChange,
    ::testing::Values(
        // Steps down at once, each time with a segment of its own: two slices at the end.
        EffortRun{"down", alwaysBehind(), 1, 2},
        // Steps up at the regular segment starts (2 s, 4 s): one slice at the end.
        EffortRun{"up", alwaysRoom(), 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik::test
