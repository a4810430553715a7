#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "seams/asset_writer.h"

namespace tovik::test {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A picture of one colour, in the capture layout (BGRX) or as I420.
std::shared_ptr<PixelBuffer> solidPicture(std::int32_t width, std::int32_t height, Rgb colour,
                                          PixelBuffer::Format format = PixelBuffer::Format::bgrx);

constexpr MediaTime nanoseconds(std::int64_t value) {
    return MediaTime::make(value, 1'000'000'000);
}

struct DeliveredSegment {
    std::vector<std::uint8_t> bytes;
    AssetSegmentType type;
    std::optional<AssetSegmentReport> report;
    std::thread::id thread;
};

// Records every segment; can hold the writer's worker inside its calls.
class CollectingDelegate final : public AssetWriterDelegate {
  public:
    void didOutputSegmentData(std::span<const std::byte> data, AssetSegmentType type,
                              const std::optional<AssetSegmentReport>& report) override;

    std::vector<DeliveredSegment> segments();
    bool callsOverlapped();
    // From now on every call waits inside until release().
    void hold();
    void release();
    // Waits until at least count calls have begun.
    void waitForCalls(std::size_t count);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DeliveredSegment> segments_;
    std::size_t callsBegun_ = 0;
    int inside_ = 0;
    bool overlapped_ = false;
    bool holding_ = false;
};

struct DecodedVideo {
    std::string error;  // empty when the whole stream decoded
    int width = 0;
    int height = 0;
    bool firstPacketIsKey = false;
    bool firstFrameIsKey = false;
    std::vector<double> seconds;  // presentation time of every decoded picture
    double durationSeconds = 0;   // the track's duration: where its last picture ends
    std::vector<Rgb> centres;     // colour at the centre of every decoded picture
    std::vector<int> slices;      // coded slices of every picture, in decode order
};

// Decodes an MPEG-4 byte stream with libavformat and libavcodec.
DecodedVideo decode(const std::vector<std::uint8_t>& mp4);

// Number of threads of this process.
std::size_t threadCount();

// Waits (up to a few seconds) until the process has at most count threads; returns the
// last count seen.
std::size_t settleThreadCount(std::size_t count);

}  // namespace tovik::test
