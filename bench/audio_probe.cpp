// Drives PulseAudioHardware directly, without the core: starts capture on the default
// sink's monitor, records what each IO block call received, and prints a summary: call
// count and sizes, how the capture instants line up with the sample count (spacing of
// 20 ms frames after the warm-up) and how far behind "now" each buffer arrived.
//   audio_probe [seconds]      (PULSE_SERVER selects the server as for any client)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "backends/linux/audio/pulse_audio_hardware.h"

namespace {

struct Call {
    std::uint32_t frames;
    std::uint32_t channels;
    std::uint64_t instant;
    std::uint64_t arrived;
    float peak;
};

std::uint64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

int fail(const char* what, int status) {
    std::fprintf(stderr, "%s failed: status %d\n", what, status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    tovik::PulseAudioHardware hardware;

    const auto output = hardware.defaultOutputDevice();
    if (output.status != 0) return fail("defaultOutputDevice", output.status);
    const auto uid = hardware.stringProperty(output.value, tovik::kSelectorDeviceUID);
    if (uid.status != 0 || !uid.value) return fail("device UID", uid.status);
    tovik::AudioObjectID tap = 0;
    if (int s = hardware.createProcessTap({}, tap); s != 0) return fail("createProcessTap", s);
    const auto tapUID = hardware.stringProperty(tap, tovik::kSelectorTapUID);
    if (tapUID.status != 0 || !tapUID.value) return fail("tap UID", tapUID.status);
    tovik::AggregateDescription description;
    description.name = "audio_probe";
    description.mainSubDeviceUID = *uid.value;
    description.subDeviceUID = *uid.value;
    description.tapUID = *tapUID.value;
    tovik::AudioObjectID device = 0;
    if (int s = hardware.createAggregateDevice(description, device); s != 0) {
        return fail("createAggregateDevice", s);
    }
    const auto channels = hardware.inputChannelsPerFrame(device);
    const auto rate = hardware.nominalSampleRate(output.value);
    if (channels.status != 0 || rate.status != 0)
        return fail("format", channels.status | rate.status);
    std::printf("sink %s, monitor %s, %u channels, %.0f Hz\n", uid.value->c_str(),
                tapUID.value->c_str(), channels.value, rate.value);

    std::vector<Call> calls(200'000);
    std::atomic<std::size_t> count{0};
    tovik::AudioDeviceIOProcID proc = 0;
    const auto block = [&](const tovik::AudioBufferList& list, const tovik::AudioTimeStamp& time) {
        const std::size_t i = count.load(std::memory_order_relaxed);
        if (i >= calls.size() || list.numberBuffers == 0) return;
        const tovik::AudioBuffer& buffer = list.buffers[0];
        const auto* samples = static_cast<const float*>(buffer.data);
        const std::size_t n = buffer.dataByteSize / 4;
        float peak = 0;
        for (std::size_t k = 0; k < n; ++k) peak = std::max(peak, std::fabs(samples[k]));
        const std::uint32_t c = std::max<std::uint32_t>(buffer.numberChannels, 1);
        calls[i] = {static_cast<std::uint32_t>(n / c), c, time.hostTime, monotonicNow(), peak};
        count.store(i + 1, std::memory_order_release);
    };
    if (int s = hardware.createIOProcIDWithBlock(proc, device, block); s != 0) {
        return fail("createIOProc", s);
    }
    const std::uint64_t started = monotonicNow();
    if (int s = hardware.deviceStart(device, proc); s != 0) return fail("deviceStart", s);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && !hardware.captureLost()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    hardware.deviceStop(device, proc);
    hardware.destroyIOProcID(device, proc);
    hardware.destroyAggregateDevice(device);
    hardware.destroyProcessTap(tap);
    if (const auto lost = hardware.captureLost()) std::printf("capture lost: status %d\n", *lost);

    const std::size_t n = count.load(std::memory_order_acquire);
    if (n == 0) {
        std::printf("no buffers\n");
        return 1;
    }
    std::uint64_t frames = 0;
    std::uint32_t smallest = UINT32_MAX, largest = 0;
    float peak = 0;
    for (std::size_t i = 0; i < n; ++i) {
        frames += calls[i].frames;
        smallest = std::min(smallest, calls[i].frames);
        largest = std::max(largest, calls[i].frames);
        peak = std::max(peak, calls[i].peak);
    }
    std::printf("%zu calls, %llu frames (%.3f s), %u..%u frames per call, peak %.4f\n", n,
                static_cast<unsigned long long>(frames), frames / rate.value, smallest, largest,
                peak);
    std::printf("first buffer %.1f ms after start\n", (calls[0].arrived - started) / 1e6);

    // Instant of every 20 ms boundary, interpolated inside the call that holds it.
    const double frameSamples = rate.value / 50.0;
    std::vector<double> boundaries;
    double position = 0;
    double next = 0;
    double worstLag = 0, lagSum = 0;
    std::size_t lagCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Call& call = calls[i];
        while (next < position + call.frames) {
            boundaries.push_back(static_cast<double>(call.instant) +
                                 (next - position) * 1e9 / rate.value);
            next += frameSamples;
        }
        position += call.frames;
        if (position > rate.value) {
            const double lag =
                static_cast<double>(call.arrived) - static_cast<double>(call.instant);
            worstLag = std::max(worstLag, lag);
            lagSum += lag;
            ++lagCount;
        }
    }
    double lo = 1e18, hi = -1e18;
    std::size_t outside = 0, compared = 0;
    for (std::size_t k = 51; k < boundaries.size(); ++k) {  // after the first second
        const double spacing = (boundaries[k] - boundaries[k - 1]) / 1e6;
        lo = std::min(lo, spacing);
        hi = std::max(hi, spacing);
        if (std::fabs(spacing - 20.0) > 1.0) {
            ++outside;
            std::printf("  frame %zu (%.2f s): spacing %.3f ms\n", k, k / 50.0, spacing);
        }
        ++compared;
    }
    if (compared > 0) {
        std::printf("20 ms frame spacing after 1 s: %.3f..%.3f ms, %zu of %zu outside 20 +- 1 ms\n",
                    lo, hi, outside, compared);
    }
    if (lagCount > 0) {
        std::printf("arrival after capture instant: mean %.1f ms, worst %.1f ms\n",
                    lagSum / lagCount / 1e6, worstLag / 1e6);
    }
    return 0;
}
