#pragma once
#include <cstdint>
#include <vector>

namespace tovik::record::echo::testing {

// Speech-like test signals at 48 kHz: voiced syllables (a pitch that glides, its
// harmonics shaped by two formants) separated by short pauses, at about -20 dBFS RMS while
// voiced. Two talkers with different pitch and seed are unrelated signals.
struct Talker {
    double pitchHz = 120.0;
    std::uint32_t seed = 1;
    double level = 0.1;  // RMS while voiced, linear
};
std::vector<float> speech(const Talker& talker, std::size_t samples);

// White noise of the given RMS.
std::vector<float> noise(double rms, std::size_t samples, std::uint32_t seed);

// A room between the loudspeaker and the microphone: the far signal delayed, scaled by
// gain, spread by an exponentially decaying tail, with noise added at the microphone.
struct Room {
    double delayMs = 40.0;
    double gainDb = -8.0;
    double tailMs = 30.0;     // the reverberation tail's length (60 dB decay); 0: none
    double noiseDb = -70.0;   // microphone noise RMS in dBFS
    std::uint32_t seed = 7;
};

// The echo the room makes of far (same length as far).
std::vector<float> echoOf(const std::vector<float>& far, const Room& room);

// A room whose delay changes: before atSample the first room, from there the second.
std::vector<float> echoOfChangingRoom(const std::vector<float>& far, const Room& before,
                                      const Room& after, std::size_t atSample);

// Silences [begin, end) of the signal.
void silence(std::vector<float>& signal, std::size_t begin, std::size_t end);

// Element-wise sum of equally long signals.
std::vector<float> mix(const std::vector<float>& a, const std::vector<float>& b);

// Energy in dB of [begin, end), 10 log10 of the mean square (-200 for silence).
double energyDb(const std::vector<float>& signal, std::size_t begin, std::size_t end);

}  // namespace tovik::record::echo::testing
