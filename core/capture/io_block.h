#pragma once
#include <vector>

#include "core/capture/frame_buffer.h"
#include "seams/audio_hardware.h"
#include "seams/clocks.h"

namespace tovik {

// The capture callback, run on the device's real-time thread for every input buffer:
// mixes the first buffer to mono and appends it, with its capture time when timestamps
// are on, to the ring. It allocates nothing, writes nothing and takes no lock but the
// ring's.
class IOBlock {
public:
    // Allocates the down-mix buffer; `timestampsEnabled` never changes afterwards.
    IOBlock(FrameBuffer& frameBuffer, AudioHardware& hardware, Clocks& clocks,
            bool timestampsEnabled);
    IOBlock(const IOBlock&) = delete;
    IOBlock& operator=(const IOBlock&) = delete;

    void operator()(const AudioBufferList& input, const AudioTimeStamp& inputTime);

    // The form the hardware registers. The block refers to this object, which must
    // outlive the device's IO.
    AudioDeviceIOBlock block();

private:
    FrameBuffer& frameBuffer_;
    AudioHardware& hardware_;
    Clocks& clocks_;
    const bool timestampsEnabled_;
    std::vector<float> downmixScratch_;
};

}  // namespace tovik
