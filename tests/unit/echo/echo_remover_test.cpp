#include "tools/record/echo/echo_remover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "tests/unit/echo/synthetic_room.h"

namespace tovik::record::echo {
namespace {

using testing::Room;
using testing::Talker;

constexpr std::size_t rate = 48000;
constexpr std::int64_t startMs = 1'750'000'000'000;
const Talker farTalker{110.0, 11, 0.1};
const Talker nearTalker{230.0, 23, 0.06};

std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * rate); }

// The microphone's frames through an EchoRemover, with the reference given referenceLead
// frames before (negative: after) the microphone frame of the same instant, as two pipes
// deliver them; the reference absent when it is empty.
std::vector<float> cleanedBy(const std::vector<float>& reference,
                             const std::vector<float>& microphone, int referenceLead = 1,
                             std::vector<bool>* voice = nullptr) {
    EchoRemover remover;
    std::vector<CleanedFrame> frames;
    const std::size_t count = microphone.size() / frameSamples;
    // Arrival order: reference frame i comes when microphone frame i - referenceLead does.
    struct Arrival {
        std::ptrdiff_t when;
        bool reference;
        std::size_t index;
    };
    std::vector<Arrival> arrivals;
    for (std::size_t i = 0; i < count; ++i) {
        arrivals.push_back({static_cast<std::ptrdiff_t>(i), false, i});
        if (!reference.empty())
            arrivals.push_back({static_cast<std::ptrdiff_t>(i) - referenceLead, true, i});
    }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.when < b.when; });
    for (const Arrival& arrival : arrivals) {
        const auto time = startMs + static_cast<std::int64_t>(arrival.index) * 20;
        const auto& signal = arrival.reference ? reference : microphone;
        const auto frame = std::span(signal).subspan(arrival.index * frameSamples, frameSamples);
        if (arrival.reference) {
            remover.addReference(time, frame);
        } else {
            remover.addMicrophone(time, frame);
        }
        remover.take(frames);
    }
    remover.finish(frames);
    std::vector<float> out;
    std::int64_t expected = startMs;
    for (const CleanedFrame& frame : frames) {
        EXPECT_EQ(frame.captureMs, expected);
        expected += 20;
        out.insert(out.end(), frame.samples.begin(), frame.samples.end());
        if (voice) voice->push_back(frame.voice);
    }
    EXPECT_EQ(out.size(), count * frameSamples);
    return out;
}

// How much quieter the cleaned signal is than the microphone over [from, to) s.
double reductionDb(const std::vector<float>& microphone, const std::vector<float>& cleaned,
                   double from, double to) {
    return testing::energyDb(microphone, at(from), at(to)) -
           testing::energyDb(cleaned, at(from), at(to));
}

// The cleaned signal's loudness against the near voice's alone, in dB (0: kept whole; what
// is left of an echo adds a little). The canceller's band filters shift the phase, so the
// loudness is compared rather than the waveform.
double keptDb(const std::vector<float>& voice, const std::vector<float>& cleaned, double from,
              double to) {
    return testing::energyDb(cleaned, at(from), at(to)) - testing::energyDb(voice, at(from), at(to));
}

struct RoomCase {
    const char* name;
    Room room;
    double settledS;  // from when the echo is gone
    double reductionDb;
};

class FarSideOnly : public ::testing::TestWithParam<RoomCase> {};

// The room's delay is found and the echo gone within two seconds, or four through a long
// Bluetooth delay that the canceller has to be told of first.
TEST_P(FarSideOnly, TheEchoIsGoneAfterTwoSeconds) {
    const std::vector<float> far = testing::speech(farTalker, at(12));
    const std::vector<float> microphone = testing::echoOf(far, GetParam().room);
    const std::vector<float> cleaned = cleanedBy(far, microphone);
    EXPECT_GT(reductionDb(microphone, cleaned, GetParam().settledS, 12), GetParam().reductionDb);
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, FarSideOnly,
    ::testing::Values(RoomCase{"loudspeakers", Room{10, -6, 30, -70, 1}, 2, 30},
                      RoomCase{"labRoom", Room{40, -8, 30, -70, 2}, 2, 30},
                      RoomCase{"bluetooth", Room{180, -10, 40, -65, 3}, 4, 30},
                      // Nearly as loud as the far side, with a long tail and a noisy room.
                      RoomCase{"loudEcho", Room{25, -2, 60, -60, 4}, 2, 25}),
    [](const auto& info) { return std::string(info.param.name); });

class EchoStaysGone : public ::testing::TestWithParam<RoomCase> {};

// Once the delay is found the echo stays down second after second: the canceller is not
// moved to a new delay while the echo lies well within its span (each move costs it what
// it has learnt, 20 dB for a second or two).
TEST_P(EchoStaysGone, EverySecondOnceTheDelayIsFound) {
    const std::vector<float> far = testing::speech(farTalker, at(12));
    const std::vector<float> microphone = testing::echoOf(far, GetParam().room);
    const std::vector<float> cleaned = cleanedBy(far, microphone);
    for (int second = 3; second < 12; ++second)
        EXPECT_GT(reductionDb(microphone, cleaned, second, second + 1), GetParam().reductionDb)
            << "from " << second << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, EchoStaysGone,
    ::testing::Values(RoomCase{"loudspeakers", Room{10, -6, 30, -70, 1}, 3, 35},
                      RoomCase{"labRoom", Room{40, -8, 30, -70, 2}, 3, 35},
                      RoomCase{"farther", Room{70, -8, 30, -70, 7}, 3, 35},
                      RoomCase{"loudEcho", Room{25, -2, 60, -60, 4}, 3, 35}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EchoRemoverTest, ANearVoiceAloneIsKept) {
    // The room has played the far side before (the canceller is at work), then only the
    // user speaks.
    std::vector<float> far = testing::speech(farTalker, at(12));
    testing::silence(far, at(6), at(12));
    std::vector<float> voice = testing::speech(nearTalker, at(12));
    testing::silence(voice, 0, at(6));
    const std::vector<float> microphone = testing::mix(testing::echoOf(far, Room{}), voice);
    const std::vector<float> cleaned = cleanedBy(far, microphone);
    EXPECT_NEAR(keptDb(voice, cleaned, 6.5, 12), 0.0, 3.0);
    EXPECT_NEAR(testing::energyDb(cleaned, at(6.5), at(12)),
                testing::energyDb(voice, at(6.5), at(12)), 3.0);
}

// The shift of the near voice in the cleaned signal against the microphone, in samples
// (within +-maxLag), from the peak of their cross-correlation over [from, to) s.
int voiceShift(const std::vector<float>& voice, const std::vector<float>& cleaned, double from,
               double to, int maxLag = 960) {
    int best = 0;
    double bestSum = -1.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (std::size_t i = at(from); i < at(to); ++i)
            sum += static_cast<double>(voice[i]) * cleaned[static_cast<std::size_t>(
                                                       static_cast<std::ptrdiff_t>(i) + lag)];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

struct ShiftCase {
    const char* name;
    double farStopsS;  // the far side plays until then (the room echoing it)
    double voiceFromS;
};

class VoiceInPlace : public ::testing::TestWithParam<ShiftCase> {};

// Where the echo is removed, the voice stays at the samples where the microphone had it:
// the switch to the canceller's output neither delays nor repeats it. (Its band filters
// delay some frequencies a sample or two more than others.)
TEST_P(VoiceInPlace, TheCleanedVoiceIsWhereTheMicrophoneHadIt) {
    std::vector<float> far = testing::speech(farTalker, at(12));
    testing::silence(far, at(GetParam().farStopsS), at(12));
    std::vector<float> voice = testing::speech(nearTalker, at(12));
    testing::silence(voice, 0, at(GetParam().voiceFromS));
    const std::vector<float> microphone = testing::mix(testing::echoOf(far, Room{}), voice);
    const std::vector<float> cleaned = cleanedBy(far, microphone);
    EXPECT_LE(std::abs(voiceShift(voice, cleaned, GetParam().voiceFromS + 3.0, 11.5)), 2);
}

INSTANTIATE_TEST_SUITE_P(Talks, VoiceInPlace,
                         ::testing::Values(ShiftCase{"voiceAloneAfterTheFarSide", 6, 6},
                                           ShiftCase{"doubleTalk", 12, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EchoRemoverTest, ADoubleTalkKeepsTheNearVoiceAndCutsTheEcho) {
    const std::vector<float> far = testing::speech(farTalker, at(16));
    std::vector<float> voice = testing::speech(nearTalker, at(16));
    testing::silence(voice, 0, at(6));
    const std::vector<float> microphone = testing::mix(testing::echoOf(far, Room{}), voice);
    const std::vector<float> cleaned = cleanedBy(far, microphone);
    EXPECT_GT(reductionDb(microphone, cleaned, 2, 6), 25.0);
    EXPECT_NEAR(keptDb(voice, cleaned, 7, 16), 0.0, 6.0);
}

TEST(EchoRemoverTest, AChangedDelayIsFollowedWithinTwoSeconds) {
    const std::vector<float> far = testing::speech(farTalker, at(20));
    const std::vector<float> microphone =
        testing::echoOfChangingRoom(far, Room{40, -8, 30, -70, 5}, Room{120, -8, 30, -70, 6}, at(10));
    const std::vector<float> cleaned = cleanedBy(far, microphone);
    EXPECT_GT(reductionDb(microphone, cleaned, 4, 10), 30.0);
    EXPECT_GT(reductionDb(microphone, cleaned, 12, 20), 30.0);
}

struct HeadsetCase {
    const char* name;
    bool farPlays;
    int referenceLead;
    Talker far = farTalker;
    Talker near = nearTalker;
};

class Headset : public ::testing::TestWithParam<HeadsetCase> {};

TEST_P(Headset, TheMicrophoneComesOutAsItWentIn) {
    std::vector<float> far;
    if (GetParam().farPlays) far = testing::speech(GetParam().far, at(12));
    const std::vector<float> microphone = testing::mix(
        testing::speech(GetParam().near, at(12)), testing::noise(0.0003, at(12), 5));
    const std::vector<float> cleaned = cleanedBy(far, microphone, GetParam().referenceLead);
    ASSERT_EQ(cleaned.size(), microphone.size());
    for (std::size_t i = 0; i < cleaned.size(); ++i) ASSERT_EQ(cleaned[i], microphone[i]) << i;
}

// A far side much louder than the voice (-14 dB against -34 dB): the canceller's residual
// suppression then takes 10 dB and more off the voice, with no echo to remove. Each of
// these talkers' pairs made the remover switch to the canceller's output within 2 s.
INSTANTIATE_TEST_SUITE_P(Cases, Headset,
                         ::testing::Values(HeadsetCase{"farSidePlaying", true, 1},
                                           HeadsetCase{"nothingPlaying", false, 1},
                                           HeadsetCase{"referenceLate", true, -10},
                                           HeadsetCase{"loudFarSide3", true, 1, {110.0, 3, 0.2},
                                                       {230.0, 103, 0.02}},
                                           HeadsetCase{"loudFarSide7", true, 1, {110.0, 7, 0.2},
                                                       {230.0, 107, 0.02}},
                                           HeadsetCase{"loudFarSide18", true, 1, {110.0, 18, 0.2},
                                                       {230.0, 118, 0.02}},
                                           HeadsetCase{"loudFarSide20", true, 1, {110.0, 20, 0.2},
                                                       {230.0, 120, 0.02}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EchoRemoverTest, TheOrderInWhichTheStreamsArriveChangesNothing) {
    const std::vector<float> far = testing::speech(farTalker, at(8));
    const std::vector<float> microphone = testing::echoOf(far, Room{});
    const std::vector<float> inStep = cleanedBy(far, microphone, 0);
    for (const int lead : {15, -15}) {
        const std::vector<float> shifted = cleanedBy(far, microphone, lead);
        ASSERT_EQ(shifted.size(), inStep.size());
        for (std::size_t i = 0; i < inStep.size(); ++i) ASSERT_EQ(shifted[i], inStep[i]) << lead << " " << i;
    }
}

TEST(EchoRemoverTest, TheVoiceIsMarkedWhileTheUserSpeaksNotWhileTheFarSideDoes) {
    std::vector<float> far = testing::speech(farTalker, at(12));
    testing::silence(far, at(8), at(12));
    std::vector<float> voice = testing::speech(nearTalker, at(12));
    testing::silence(voice, 0, at(8));
    const std::vector<float> microphone = testing::mix(testing::echoOf(far, Room{}), voice);
    std::vector<bool> marked;
    cleanedBy(far, microphone, 1, &marked);
    auto share = [&](double from, double to) {
        std::size_t count = 0;
        for (std::size_t i = at(from) / frameSamples; i < at(to) / frameSamples; ++i) count += marked[i];
        return static_cast<double>(count) / static_cast<double>((at(to) - at(from)) / frameSamples);
    };
    EXPECT_LT(share(3, 8), 0.05);  // the far side alone, its echo removed
    EXPECT_GT(share(8, 12), 0.4);  // syllables and the pauses between them
}

TEST(EchoRemoverTest, WithoutAnyReferenceTheFramesComeOutAfterTheWait) {
    EchoRemover remover;
    std::vector<CleanedFrame> frames;
    const std::vector<float> silent(frameSamples, 0.25f);
    const auto waitFrames = EchoRemover::waitMs / 20;
    for (std::int64_t i = 0; i < waitFrames + 5; ++i) {
        remover.addMicrophone(startMs + 20 * i, silent);
        remover.take(frames);
    }
    EXPECT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames.front().captureMs, startMs);
    EXPECT_EQ(frames.front().samples[100], 0.25f);
    remover.referenceEnded();
    remover.take(frames);
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(waitFrames + 5));
}

}  // namespace
}  // namespace tovik::record::echo
