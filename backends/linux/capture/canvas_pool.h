#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "seams/screen_capture.h"

namespace tovik {

// Where a window's picture sits inside the canvas.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Placement&) const = default;
};

// Black in limited-range I420: Y 16, U and V 128.
constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kNeutralChroma = 128;

// Fills a whole I420 picture with black.
void fillBlack(PixelBuffer& picture);

// A canvas-sized I420 picture and where the last window picture was put into it (the
// rest of the canvas is black).
struct CanvasSlot {
    PixelBuffer pixels;
    Placement placement;
};

// The picture a capture stream hands on for a filled canvas: stamped `capturedAtNanos` on
// CLOCK_MONOTONIC. It shares the slot's ownership: the buffer returns to the pool when the
// last holder drops it.
SampleBuffer canvasPicture(const std::shared_ptr<CanvasSlot>& slot, std::uint64_t capturedAtNanos);

// At most `count` canvas buffers, each allocated (black) the first time it is needed (a
// static window never needs more than one) and reused from then on. A buffer handed out
// returns to the pool when the last holder of the picture lets go of it, on whatever
// thread that is; the pool lives as long as any of its buffers is out.
class CanvasPool : public std::enable_shared_from_this<CanvasPool> {
  public:
    static std::shared_ptr<CanvasPool> make(int width, int height, int count);

    // A free buffer, or nullptr when every one is still held downstream.
    std::shared_ptr<CanvasSlot> acquire();

  private:
    CanvasPool() = default;
    void release(CanvasSlot* slot);

    int width_ = 0;
    int height_ = 0;
    std::size_t capacity_ = 0;
    std::mutex mutex_;
    std::vector<std::unique_ptr<CanvasSlot>> slots_;
    std::vector<CanvasSlot*> free_;
};

}  // namespace tovik
