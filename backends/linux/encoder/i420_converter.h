#pragma once
#include <cstdint>
#include <optional>

#include "seams/asset_writer.h"
#include "seams/screen_capture.h"

struct AVFrame;

namespace tovik::encoder {

// Turns canvas-sized pictures into one reusable yuv420p frame (BT.601, limited range).
//
// H.264 in 4:2:0 needs even sizes, so the frame is the canvas rounded up to even width
// and height; for an odd canvas the extra luma column and row repeat the last ones, and
// the chroma planes already cover them. A 1001x601 canvas is encoded as 1002x602.
class I420Converter {
  public:
    I420Converter() = default;
    ~I420Converter();
    I420Converter(const I420Converter&) = delete;
    I420Converter& operator=(const I420Converter&) = delete;

    static std::int32_t evenSize(std::int32_t size) { return size + (size & 1); }

    // Pictures of width x height. Fails for sizes that are not positive.
    std::optional<AssetWriterError> open(std::int32_t width, std::int32_t height);

    // Whether a picture fits a width x height canvas: BGRX (stride width*4) or I420
    // (planes back to back, chroma sizes rounded up), with enough bytes.
    static bool fits(const PixelBuffer& pixels, std::int32_t width, std::int32_t height);

    // Fills the frame from an accepted picture. The frame is the same object every time;
    // its buffers are replaced only while the encoder still holds a reference to them.
    std::optional<AssetWriterError> convert(const PixelBuffer& pixels);

    AVFrame* frame() { return frame_; }

  private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    AVFrame* frame_ = nullptr;
};

}  // namespace tovik::encoder
