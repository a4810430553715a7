// Feeds two recorded tap streams through tovik-record's echo remover in the order they
// arrived, as tovik-record does, and writes the cleaned microphone (bench/echo_room.py
// records the streams in the lab room and measures what comes out).
//
//   echo_replay <arrivals >cleaned
//
// In: records of one tag byte, 'R' (the output tap: the reference) or 'M' (the microphone
// tap), followed by one `--timestamps` record of that tap (a big-endian int64 of Unix
// milliseconds and 960 little-endian float32 samples). Out: one record per cleaned
// microphone frame, a little-endian int64 of its capture time, 960 float32 samples and one
// byte, 1 when the frame holds a voice. stderr: the remover's CPU time per second of sound.
#include <time.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/record/echo/echo_remover.h"

namespace {

using tovik::record::echo::CleanedFrame;
using tovik::record::echo::EchoRemover;
using tovik::record::echo::frameSamples;

constexpr std::size_t recordBytes = 8 + frameSamples * sizeof(float);

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool write(const std::vector<CleanedFrame>& frames) {
    for (const CleanedFrame& frame : frames) {
        const std::int64_t captureMs = frame.captureMs;
        const unsigned char voice = frame.voice ? 1 : 0;
        if (std::fwrite(&captureMs, sizeof captureMs, 1, stdout) != 1 ||
            std::fwrite(frame.samples.data(), sizeof(float), frameSamples, stdout) != frameSamples ||
            std::fwrite(&voice, 1, 1, stdout) != 1) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    static_assert(std::endian::native == std::endian::little);
    EchoRemover remover;
    std::array<unsigned char, 1 + recordBytes> record{};
    std::array<float, frameSamples> samples{};
    std::vector<CleanedFrame> cleaned;
    double cpu = 0.0;
    std::int64_t microphoneFrames = 0;
    while (std::fread(record.data(), 1, record.size(), stdin) == record.size()) {
        std::uint64_t stamp = 0;
        for (std::size_t i = 1; i <= 8; ++i) stamp = stamp << 8 | record[i];
        std::memcpy(samples.data(), record.data() + 9, frameSamples * sizeof(float));
        const auto captureMs = static_cast<std::int64_t>(stamp);
        const double before = threadCpuSeconds();
        if (record[0] == 'R') {
            remover.addReference(captureMs, samples);
        } else if (record[0] == 'M') {
            remover.addMicrophone(captureMs, samples);
            ++microphoneFrames;
        } else {
            std::fprintf(stderr, "echo_replay: unknown tag %d\n", record[0]);
            return 1;
        }
        cleaned.clear();
        remover.take(cleaned);
        cpu += threadCpuSeconds() - before;
        if (!write(cleaned)) return 2;
    }
    cleaned.clear();
    remover.finish(cleaned);
    if (!write(cleaned)) return 2;
    const double seconds = static_cast<double>(microphoneFrames) * 0.02;
    std::fprintf(stderr, "echo_replay: %lld microphone frames, remover CPU %.2f %% of one core\n",
                 static_cast<long long>(microphoneFrames), seconds > 0 ? 100.0 * cpu / seconds : 0.0);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
