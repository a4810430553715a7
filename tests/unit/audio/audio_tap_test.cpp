#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio_tap_harness.h"
#include "core/capture/upsampler.h"

namespace tovik {
namespace {

using testing::AudioTapHarness;
using testing::fullRunCalls;
using testing::ramp;
using testing::samplesOf;

const std::string ready48kStereo =
    R"({"type":"ready","sampleRate":48000,"inputSampleRate":48000.0,"channels":1,)"
    R"("frameBytes":3840,"inputChannels":2})";

std::vector<std::string> lines(const MemorySink& sink) {
    std::vector<std::string> result;
    for (std::string chunk : sink.chunks()) {
        EXPECT_EQ(chunk.back(), '\n');
        chunk.pop_back();
        result.push_back(chunk);
    }
    return result;
}

struct SetupCase {
    std::string name;
    std::function<void(FakeAudioHardware&)> script;
    std::string errorLine;
    std::vector<std::string> calls;
};

class SetupFailure : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupFailure, WritesOneErrorLineReleasesWhatExistsAndExitsOne) {
    const SetupCase& c = GetParam();
    AudioTapHarness h;
    c.script(h.hardware);
    EXPECT_EQ(h.run({"--bogus"}), 1);
    EXPECT_EQ(lines(h.err),
              (std::vector<std::string>{R"({"type":"argumentIgnored","argument":"--bogus"})",
                                        c.errorLine}));
    EXPECT_EQ(h.hardware.calls, c.calls);
    EXPECT_TRUE(h.out.chunks().empty());
    EXPECT_EQ(h.clocks.sleeps, 0u);
}

const std::vector<std::string> tapAndAggregate = {"createProcessTap", "createAggregateDevice",
                                                  "destroyAggregateDevice 60",
                                                  "destroyProcessTap 50"};

INSTANTIATE_TEST_SUITE_P(
    Stages, SetupFailure,
    ::testing::Values(
        SetupCase{"defaultOutputDevice",
                  [](FakeAudioHardware& hw) { hw.defaultOutput = {2003332927, 0}; },
                  R"({"type":"error","stage":"defaultOutputDevice","status":2003332927})",
                  {}},
        SetupCase{"defaultOutputUIDMissing",
                  [](FakeAudioHardware& hw) { hw.outputUID = {0, std::nullopt}; },
                  R"({"type":"error","stage":"defaultOutputUID","status":-1})",
                  {}},
        SetupCase{"defaultOutputUIDFailed",
                  [](FakeAudioHardware& hw) { hw.outputUID = {-50, std::string("x")}; },
                  R"({"type":"error","stage":"defaultOutputUID","status":-1})",
                  {}},
        SetupCase{"createProcessTap",
                  [](FakeAudioHardware& hw) { hw.createTapStatus = -10851; },
                  R"({"type":"error","stage":"createProcessTap","status":-10851})",
                  {"createProcessTap"}},
        SetupCase{"tapUID", [](FakeAudioHardware& hw) { hw.tapUID = {0, std::nullopt}; },
                  R"({"type":"error","stage":"tapUID","status":-1})",
                  {"createProcessTap", "destroyProcessTap 50"}},
        SetupCase{"createAggregateDevice",
                  [](FakeAudioHardware& hw) { hw.createAggregateStatus = 1852797029; },
                  R"({"type":"error","stage":"createAggregateDevice","status":1852797029})",
                  {"createProcessTap", "createAggregateDevice", "destroyProcessTap 50"}},
        SetupCase{"streamFormat",
                  [](FakeAudioHardware& hw) { hw.inputChannels = {2003332927, 0}; },
                  R"({"type":"error","stage":"streamFormat","status":2003332927})",
                  tapAndAggregate},
        SetupCase{"nominalSampleRate",
                  [](FakeAudioHardware& hw) { hw.nominalRate = {-1, 48000.0}; },
                  R"({"type":"error","stage":"nominalSampleRate","status":-1})",
                  tapAndAggregate},
        SetupCase{"unusableSampleRate",
                  [](FakeAudioHardware& hw) { hw.nominalRate = {0, 2000.0}; },
                  R"({"type":"error","stage":"unusableSampleRate","status":-1,)"
                  R"("expectedSampleRate":48000,"actualSampleRate":2000.0,"message":)"
                  R"("The system audio device reported a sample rate this app cannot read. )"
                  R"(Change your audio output device and try again."})",
                  tapAndAggregate},
        SetupCase{"createIOProc",
                  [](FakeAudioHardware& hw) { hw.createIOProcStatus = 560227702; },
                  R"({"type":"error","stage":"createIOProc","status":560227702})",
                  {"createProcessTap", "createAggregateDevice", "createIOProcIDWithBlock 60",
                   "destroyAggregateDevice 60", "destroyProcessTap 50"}},
        SetupCase{"deviceStart",
                  [](FakeAudioHardware& hw) { hw.deviceStartStatus = 1937010544; },
                  R"({"type":"error","stage":"deviceStart","status":1937010544})",
                  {"createProcessTap", "createAggregateDevice", "createIOProcIDWithBlock 60",
                   "deviceStart 60 70", "destroyIOProcID 60 70", "destroyAggregateDevice 60",
                   "destroyProcessTap 50"}}),
    [](const auto& info) { return info.param.name; });

class MicrophoneSetupFailure : public ::testing::TestWithParam<SetupCase> {};

// The microphone is recorded on the input device itself: no tap, no aggregate device,
// and a broken output device is of no concern.
TEST_P(MicrophoneSetupFailure, WritesOneErrorLineReleasesWhatExistsAndExitsOne) {
    const SetupCase& c = GetParam();
    AudioTapHarness h;
    h.hardware.defaultOutput = {2003332927, 0};
    c.script(h.hardware);
    EXPECT_EQ(h.run({"--microphone"}), 1);
    EXPECT_EQ(lines(h.err), std::vector<std::string>{c.errorLine});
    EXPECT_EQ(h.hardware.calls, c.calls);
    EXPECT_TRUE(h.out.chunks().empty());
    EXPECT_EQ(h.clocks.sleeps, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, MicrophoneSetupFailure,
    ::testing::Values(
        SetupCase{"noMicrophone", [](FakeAudioHardware& hw) { hw.defaultInput = {5, 0}; },
                  R"({"type":"error","stage":"defaultInputDevice","status":5})",
                  {}},
        SetupCase{"streamFormat",
                  [](FakeAudioHardware& hw) { hw.inputChannels = {-3, 0}; },
                  R"({"type":"error","stage":"streamFormat","status":-3})",
                  {}},
        SetupCase{"nominalSampleRate",
                  [](FakeAudioHardware& hw) { hw.nominalRate = {-1, 48000.0}; },
                  R"({"type":"error","stage":"nominalSampleRate","status":-1})",
                  {}},
        SetupCase{"unusableSampleRate",
                  [](FakeAudioHardware& hw) { hw.nominalRate = {0, 2000.0}; },
                  R"({"type":"error","stage":"unusableSampleRate","status":-1,)"
                  R"("expectedSampleRate":48000,"actualSampleRate":2000.0,"message":)"
                  R"("The microphone reported a sample rate this app cannot read. )"
                  R"(Change your audio input device and try again."})",
                  {}},
        SetupCase{"createIOProc",
                  [](FakeAudioHardware& hw) { hw.createIOProcStatus = 560227702; },
                  R"({"type":"error","stage":"createIOProc","status":560227702})",
                  {"createIOProcIDWithBlock 45"}},
        SetupCase{"deviceStart",
                  [](FakeAudioHardware& hw) { hw.deviceStartStatus = 1937010544; },
                  R"({"type":"error","stage":"deviceStart","status":1937010544})",
                  {"createIOProcIDWithBlock 45", "deviceStart 45 70",
                   "destroyIOProcID 45 70"}}),
    [](const auto& info) { return info.param.name; });

TEST(AudioTap, MicrophoneIsRecordedFromTheInputDeviceAndItsRateFollowed) {
    AudioTapHarness h;
    h.hardware.hostClock = [&] { return h.clocks.monoNanos.load(); };
    h.hardware.inputChannels = {0, 1};
    h.hardware.nominalRate = {0, 44100.0};
    std::vector<AudioObjectID> rateReadsOf;
    h.hardware.onNominalRateRead = [&](AudioObjectID device) { rateReadsOf.push_back(device); };
    const double startWall = h.clocks.wallMs;
    const std::vector<float> input = ramp(441);
    // 10 ms buffers, each reaching the block 5 ms after its first sample reached the
    // microphone; then the default input moves to a 48 kHz microphone.
    for (std::uint64_t step = 2; step <= 20; step += 2) {
        h.at(step, [&, step] {
            h.hardware.deliver(input, 1, {h.clocks.monoNanos - 5'000'000,
                                          kAudioTimeStampHostTimeValid});
        });
    }
    h.at(22, [&] {
        h.hardware.nominalRate = {0, 48000.0};
        EXPECT_TRUE(h.hardware.notifyDeviceListener());
    });
    h.at(30, [&] { h.requestStop(); });
    EXPECT_EQ(h.run({"--microphone", "--timestamps"}), 0);
    EXPECT_EQ(lines(h.err),
              (std::vector<std::string>{
                  R"({"type":"ready","sampleRate":48000,"inputSampleRate":44100.0,"channels":1,)"
                  R"("frameBytes":3840,"inputChannels":1,"microphone":true,"timestamps":true,)"
                  R"("captureTimeBytes":8})",
                  R"({"type":"sampleRateChanged","fromSampleRate":44100.0,"toSampleRate":48000.0})"}));
    EXPECT_EQ(h.hardware.calls,
              (std::vector<std::string>{"createIOProcIDWithBlock 45", "deviceStart 45 70",
                                        "deviceStop 45 70", "destroyIOProcID 45 70"}));
    EXPECT_EQ(rateReadsOf, (std::vector<AudioObjectID>{45, 45}));
    // 100 ms of 44.1 kHz input make four whole 48 kHz frames; the first sample reached the
    // microphone 5 ms after the first step (10 ms in: the loop sleeps in 5 ms steps).
    const std::vector<std::string> records = h.out.chunks();
    ASSERT_EQ(records.size(), 4u);
    std::int64_t ms = 0;
    for (int b = 0; b < 8; ++b) ms = ms << 8 | static_cast<unsigned char>(records[0][b]);
    EXPECT_EQ(ms, static_cast<std::int64_t>(startWall) + 5);
}

TEST(AudioTap, CreatesThePrivateTapAndAggregateDeviceAroundTheDefaultOutput) {
    AudioTapHarness h;
    h.stopRequested = true;
    EXPECT_EQ(h.run(), 0);
    ASSERT_TRUE(h.hardware.lastTapDescription && h.hardware.lastAggregateDescription);
    const TapDescription& tap = *h.hardware.lastTapDescription;
    EXPECT_EQ(tap.name, "TovikSystemAudioTap");
    EXPECT_TRUE(tap.isPrivate);
    EXPECT_EQ(tap.muteBehavior, 0);
    const AggregateDescription& aggregate = *h.hardware.lastAggregateDescription;
    EXPECT_EQ(aggregate.name, "Tovik System Audio");
    EXPECT_EQ(aggregate.uid, "app.tovik.system-audio-tap.4242");
    EXPECT_EQ(aggregate.mainSubDeviceUID, "fake-output-uid");
    EXPECT_EQ(aggregate.subDeviceUID, "fake-output-uid");
    EXPECT_EQ(aggregate.tapUID, "fake-tap-uid");
    EXPECT_TRUE(aggregate.isPrivate);
    EXPECT_FALSE(aggregate.stacked);
    EXPECT_TRUE(aggregate.tapAutoStart);
    EXPECT_TRUE(aggregate.tapDrift);
}

TEST(AudioTap, ReadyLineMembersFollowTheOptions) {
    struct Case {
        std::vector<std::string> words;
        double rate;
        std::uint32_t channels;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{}, 48000.0, 2, {ready48kStereo}},
        {{"--speakers", "300", "--timestamps", "x"},
         44100.0,
         6,
         {R"({"type":"argumentIgnored","argument":"x"})",
          R"({"type":"ready","sampleRate":48000,"inputSampleRate":44100.0,"channels":1,)"
          R"("frameBytes":3840,"inputChannels":6,"speakerIntervalMs":300,"timestamps":true,)"
          R"("captureTimeBytes":8})"}},
        {{"--speakers", "5001"},
         96000.0,
         1,
         {R"({"type":"argumentIgnored","argument":"--speakers 5001"})",
          R"({"type":"ready","sampleRate":48000,"inputSampleRate":96000.0,"channels":1,)"
          R"("frameBytes":3840,"inputChannels":1,"speakerIntervalMs":200})"}},
    };
    for (const Case& c : cases) {
        AudioTapHarness h;
        h.hardware.nominalRate = {0, c.rate};
        h.hardware.inputChannels = {0, c.channels};
        h.stopRequested = true;
        EXPECT_EQ(h.run(c.words), 0);
        EXPECT_EQ(lines(h.err), c.lines);
    }
}

TEST(AudioTap, OrderlyStopWritesWholeFramesThenReleasesTheDevice) {
    AudioTapHarness h;
    const std::vector<float> input = ramp(2000, 0.5f);
    h.at(1, [&] { h.hardware.deliver(input, 1); });
    h.at(3, [&] { h.requestStop(); });
    EXPECT_EQ(h.run(), 0);
    const std::vector<std::string> records = h.out.chunks();
    ASSERT_EQ(records.size(), 2u);  // the last 80 samples never make a frame
    for (std::size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(records[k].size(), 3840u);
        EXPECT_EQ(samplesOf(records[k]),
                  std::vector<float>(input.begin() + 960 * k, input.begin() + 960 * (k + 1)));
    }
    EXPECT_EQ(lines(h.err), std::vector<std::string>{ready48kStereo});
    EXPECT_EQ(h.hardware.calls, fullRunCalls);
    // The loop slept until the audio came, then until the stop request.
    EXPECT_EQ(h.clocks.sleeps, 3u);
    EXPECT_EQ(h.wakeup.wokenByRaise, 2u);
}

TEST(AudioTap, StopDuringStartUpStillStartsReportsReadyAndDrains) {
    AudioTapHarness h;
    h.stopRequested = true;
    const std::vector<float> input = ramp(1000);
    h.hardware.onDeviceStart = [&] { h.hardware.deliver(input, 1); };
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(lines(h.err), std::vector<std::string>{ready48kStereo});
    ASSERT_EQ(h.out.chunks().size(), 1u);
    EXPECT_EQ(samplesOf(h.out.chunks()[0]), std::vector<float>(input.begin(), input.begin() + 960));
    EXPECT_EQ(h.hardware.calls, fullRunCalls);
    EXPECT_EQ(h.clocks.sleeps, 0u);
    EXPECT_EQ(h.hardware.nominalRateReads, 1);
}

TEST(AudioTap, TimestampedRecordsCarryTheBuffersCaptureTimes) {
    AudioTapHarness h;
    h.hardware.hostClock = [&] { return h.clocks.monoNanos.load(); };
    const double startWall = h.clocks.wallMs;
    const std::vector<float> input = ramp(960);
    // Each buffer reaches the callback 10 ms after its capture, 20 ms apart.
    for (std::uint64_t sleep : {4, 8, 12}) {
        h.at(sleep, [&] {
            h.hardware.deliver(input, 1,
                               {h.clocks.monoNanos - 10'000'000, kAudioTimeStampHostTimeValid});
        });
    }
    h.at(20, [&] { h.requestStop(); });
    EXPECT_EQ(h.run({"--timestamps"}), 0);
    const std::vector<std::string> records = h.out.chunks();
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_EQ(records[k].size(), 3848u);
        std::int64_t ms = 0;
        for (int b = 0; b < 8; ++b) ms = ms << 8 | static_cast<unsigned char>(records[k][b]);
        EXPECT_EQ(ms, static_cast<std::int64_t>(startWall) + 10 + 20 * static_cast<std::int64_t>(k));
        EXPECT_EQ(samplesOf(records[k], 8), input);
    }
}

TEST(AudioTap, RateChangeDrainsAtTheOldRateThenSwitchesConverters) {
    AudioTapHarness h;
    const std::vector<float> first = ramp(1440);
    const std::vector<float> rest = ramp(480, 1440.0f);
    const std::vector<float> after = ramp(1000, 5000.0f);
    h.at(1, [&] { h.hardware.deliver(first, 1); });
    // The change shows at the 500 ms check, with the end of the old-rate audio still in
    // the ring.
    h.hardware.onNominalRateRead = [&](AudioObjectID) {
        if (h.hardware.nominalRateReads == 2) {
            h.hardware.nominalRate = {0, 44100.0};
            h.hardware.deliver(rest, 1);
        }
    };
    h.at(150, [&] { h.hardware.deliver(after, 1); });
    h.at(200, [&] { h.requestStop(); });
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(lines(h.err),
              (std::vector<std::string>{
                  ready48kStereo,
                  R"({"type":"sampleRateChanged","fromSampleRate":48000.0,"toSampleRate":44100.0})"}));
    const std::vector<std::string> records = h.out.chunks();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(samplesOf(records[0]), ramp(960));
    EXPECT_EQ(samplesOf(records[1]), ramp(960, 960.0f));
    const std::vector<float> converted = samplesOf(records[2]);
    const auto frac = static_cast<float>(44100.0 / 48000.0);
    EXPECT_EQ(converted[0], 5000.0f);
    EXPECT_EQ(converted[1], 5000.0f + (5001.0f - 5000.0f) * frac);
    EXPECT_NEAR(converted[959], 5000.0 + 959 * 0.91875, 1e-3);
    EXPECT_EQ(h.hardware.nominalRateReads, 2);  // set-up, and the check at 500 ms
}

TEST(AudioTap, UnusableRateWhileRunningEndsTheRun) {
    struct Case {
        double rate;
        std::string actual;
    };
    for (const Case& c : {Case{2000.0, "2000.0"},
                          Case{std::numeric_limits<double>::quiet_NaN(), "null"}}) {
        AudioTapHarness h;
        h.at(10, [&] { h.hardware.nominalRate = {0, c.rate}; });
        EXPECT_EQ(h.run(), 1);
        EXPECT_EQ(lines(h.err),
                  (std::vector<std::string>{
                      ready48kStereo,
                      R"({"type":"error","stage":"unusableSampleRate","status":-1,)"
                      R"("previousSampleRate":48000.0,"actualSampleRate":)" +
                          c.actual +
                          R"(,"message":"Your audio output device changed to a format this app )"
                          R"(cannot read, so the other side could no longer be captured. )"
                          R"(Reconnect your headset before starting, then try again."})"}));
        EXPECT_EQ(h.hardware.calls, fullRunCalls);
        EXPECT_EQ(h.clocks.sleeps, 100u);  // found at the first check, 500 ms in
    }
}

TEST(AudioTap, RateCheckRunsEvery500MsCountedFromTheCheck) {
    AudioTapHarness h;
    const std::uint64_t start = h.clocks.monoNanos;
    std::vector<std::uint64_t> readsAtMs;
    h.hardware.onNominalRateRead = [&](AudioObjectID) {
        readsAtMs.push_back((h.clocks.monoNanos - start) / 1'000'000);
    };
    // The main thread stalls for 730 ms at 50 ms; a failed read later is shrugged off.
    h.at(10, [&] { h.clocks.advanceMicros(730'000); });
    h.at(150, [&] { h.hardware.nominalRate = {-1, 0.0}; });
    h.at(260, [&] { h.requestStop(); });
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(readsAtMs, (std::vector<std::uint64_t>{0, 780, 1280, 1780}));
    EXPECT_EQ(lines(h.err), std::vector<std::string>{ready48kStereo});
    EXPECT_TRUE(h.out.chunks().empty());
    // Nothing but the rate checks woke the idle loop.
    EXPECT_EQ(h.wakeup.wokenByRaise, 1u);  // the stop
    EXPECT_EQ(h.wakeup.waits, 4u);
}

TEST(AudioTap, LostCaptureWritesAnErrorLineWithinOnePass) {
    AudioTapHarness h;
    const std::vector<float> input = ramp(960);
    h.at(20, [&] {
        h.hardware.deliver(input, 1);
        h.hardware.lostStatus = -9;
    });
    EXPECT_EQ(h.run(), 1);
    EXPECT_EQ(lines(h.err),
              (std::vector<std::string>{ready48kStereo,
                                        R"({"type":"error","stage":"captureLost","status":-9})"}));
    EXPECT_EQ(h.out.chunks().size(), 1u);  // what arrived before the loss still goes out
    EXPECT_EQ(h.hardware.calls, fullRunCalls);
    EXPECT_EQ(h.clocks.sleeps, 20u);
}

TEST(AudioTap, ClosedStandardOutputStopsTheRunCleanly) {
    AudioTapHarness h;
    const std::vector<float> input = ramp(960 * 3);
    h.at(5, [&] {
        h.out.answer(WriteResult::closed);
        h.hardware.deliver(input, 1);
    });
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.out.attempts(), 1u);
    EXPECT_EQ(lines(h.err), std::vector<std::string>{ready48kStereo});
    EXPECT_EQ(h.hardware.calls, fullRunCalls);
    EXPECT_EQ(h.clocks.sleeps, 5u);
}

TEST(AudioTap, MainLoopWakesOncePerCompletedFrameAndWritesItAtOnce) {
    struct Case {
        double rate;
        std::size_t bufferSamples;  // per 5 ms step
    };
    for (const Case& c : {Case{48000.0, 240}, Case{44100.0, 221}, Case{96000.0, 480}}) {
        SCOPED_TRACE(c.rate);
        AudioTapHarness h;
        h.hardware.nominalRate = {0, c.rate};
        Upsampler reference = *Upsampler::create(c.rate);
        std::vector<float> scratch(960 * 4);
        std::size_t framesDue = 0;
        for (std::uint64_t step = 1; step <= 60; ++step) {
            h.at(step, [&] {
                // Every frame the audio so far completes is already out.
                EXPECT_EQ(h.out.chunks().size(), framesDue);
                const std::vector<float> buffer = ramp(c.bufferSamples);
                framesDue += static_cast<std::size_t>(reference.append(buffer, scratch));
                h.hardware.deliver(buffer, 1);
            });
        }
        h.at(61, [&] { h.requestStop(); });
        EXPECT_EQ(h.run(), 0);
        EXPECT_EQ(h.out.chunks().size(), framesDue);
        // One wake per frame (and one for the stop), not one per buffer.
        EXPECT_EQ(h.wakeup.wokenByRaise, framesDue + 1);
    }
}

TEST(AudioTap, DeviceListenerChecksTheRateAtOnceAndIsRemovedAtTheEnd) {
    AudioTapHarness h;
    std::vector<std::uint64_t> readsAtMs;
    const std::uint64_t start = h.clocks.monoNanos;
    h.hardware.onNominalRateRead = [&](AudioObjectID) {
        readsAtMs.push_back((h.clocks.monoNanos - start) / 1'000'000);
    };
    // 60 ms in the capture moves to a 44.1 kHz device; the backend says so.
    h.at(12, [&] {
        h.hardware.nominalRate = {0, 44100.0};
        EXPECT_TRUE(h.hardware.notifyDeviceListener());
    });
    h.at(20, [&] { h.requestStop(); });
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(readsAtMs, (std::vector<std::uint64_t>{0, 60}));
    EXPECT_EQ(lines(h.err),
              (std::vector<std::string>{
                  ready48kStereo,
                  R"({"type":"sampleRateChanged","fromSampleRate":48000.0,"toSampleRate":44100.0})"}));
    EXPECT_FALSE(h.hardware.hasDeviceListener());
}

TEST(AudioTap, DeviceListenerIsRemovedWhenTheRunEndsWithAnError) {
    AudioTapHarness h;
    h.at(2, [&] {
        h.hardware.lostStatus = 12;
        h.hardware.notifyDeviceListener();
    });
    EXPECT_EQ(h.run(), 1);
    EXPECT_EQ(h.clocks.sleeps, 2u);  // the loss is noticed at once
    EXPECT_FALSE(h.hardware.hasDeviceListener());
}

}  // namespace
}  // namespace tovik
