#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends/fake/audio/fake_audio_hardware.h"
#include "backends/fake/audio/fake_clocks.h"
#include "backends/fake/audio/fake_wakeup.h"
#include "backends/fake/audio/memory_sink.h"
#include "core/frame/audio_tap.h"

namespace tovik::testing {

// One run of the audio tap's main sequence over fakes. `at` schedules actions after a
// given number of clock sleeps (the main loop waits in steps of 5 ms of fake time); a run
// that nobody stops ends after `sleepLimit` sleeps so a faulty loop cannot hang the suite.
struct AudioTapHarness {
    FakeAudioHardware hardware;
    FakeClocks clocks;
    FakeWakeup wakeup{clocks};
    MemorySink out;
    MemorySink err;
    bool stopRequested = false;
    std::uint64_t sleepLimit = 2000;
    std::multimap<std::uint64_t, std::function<void()>> actions;
    // Members not named here keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    AudioTapEnvironment environment{.hardware = hardware,
                                    .clocks = clocks,
                                    .wakeup = wakeup,
                                    .standardOutput = out,
                                    .standardError = err,
                                    .processID = 4242,
                                    .shouldStop = [this] { return stopRequested; },
                                    .installSignalHandlers = false};
#pragma GCC diagnostic pop

    AudioTapHarness() {
        clocks.onSleep = [this] {
            const std::uint64_t n = clocks.sleeps.load();
            auto [from, to] = actions.equal_range(n);
            for (auto it = from; it != to; ++it) it->second();
            if (n >= sleepLimit) requestStop();
        };
    }

    // As a stop signal does: raises the flag, then the main loop's wakeup.
    void requestStop() {
        stopRequested = true;
        wakeup.raise();
    }

    void at(std::uint64_t sleep, std::function<void()> action) {
        actions.emplace(sleep, std::move(action));
    }

    int run(const std::vector<std::string>& words = {}) { return runAudioTap(words, environment); }

    // Every status line, parsed; a line that is not one JSON object fails the test.
    std::vector<nlohmann::json> statusLines() const {
        std::vector<nlohmann::json> lines;
        const std::string text = err.text();
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find('\n', at);
            if (end == std::string::npos) throw std::runtime_error("unterminated status line");
            lines.push_back(nlohmann::json::parse(text.substr(at, end - at)));
            at = end + 1;
        }
        return lines;
    }

    std::vector<std::string> types() const {
        std::vector<std::string> result;
        for (const auto& line : statusLines()) result.push_back(line.at("type"));
        return result;
    }
};

inline std::vector<float> ramp(std::size_t count, float from = 0.0f) {
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

inline std::vector<float> samplesOf(const std::string& record, std::size_t offset = 0) {
    std::vector<float> samples(960);
    std::memcpy(samples.data(), record.data() + offset, 3840);
    return samples;
}

inline std::vector<std::string> keysOf(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The hardware calls of a run that got the device started and then stopped in order.
inline const std::vector<std::string> fullRunCalls = {
    "createProcessTap",       "createAggregateDevice", "createIOProcIDWithBlock 60",
    "deviceStart 60 70",      "deviceStop 60 70",      "destroyIOProcID 60 70",
    "destroyAggregateDevice 60", "destroyProcessTap 50"};

}  // namespace tovik::testing
