#pragma once
#include <cstddef>
#include <cstdint>

namespace tovik {

// Output sample rate announced to the host, in Hz.
constexpr double sampleRate = 48000.0;
// Samples per output frame (20 ms at 48 kHz) and their bytes as 32-bit floats.
constexpr std::int64_t frameSamples = 960;
constexpr std::size_t frameBytes = 3840;
// Bytes of the big-endian capture time in front of each frame with --timestamps.
constexpr std::size_t captureTimeBytes = 8;
// Most frames per channel a multi-channel device buffer may carry (down-mix buffer size).
constexpr std::int64_t maxCallbackFrames = 8192;
// Sample slots of the ring: one second at 48 kHz.
constexpr std::int64_t ringCapacitySamples = 48000;
// Anchor slots of the ring, and length of the anchor drain buffer.
constexpr std::int64_t anchorCapacity = 512;

}  // namespace tovik
