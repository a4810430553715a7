#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "seams/asset_writer.h"
#include "seams/screen_capture.h"

struct AVFrame;

namespace tovik::encoder {

// Turns canvas-sized pictures into yuv420p frames (BT.601, limited range).
//
// An I420 picture of even width and height is not copied: its frame refers to the
// picture's own planes and holds a reference to the picture, so the picture stays alive
// (and its buffer out of the capture's pool) exactly as long as the frame or the encoder
// still uses it. Every other picture is converted into one reusable frame of the
// converter's own.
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

    // Makes frame() show an accepted picture, until the next call or release(). The
    // converter's own frame is reused; its buffers are replaced only while the encoder
    // still holds a reference to them.
    std::optional<AssetWriterError> convert(const std::shared_ptr<const PixelBuffer>& pixels);

    // The frame of the last converted picture.
    AVFrame* frame() { return current_; }

    // Lets go of the last picture that frame() referred to without a copy.
    void release();

  private:
    std::optional<AssetWriterError> wrap(const std::shared_ptr<const PixelBuffer>& pixels);
    std::optional<AssetWriterError> copy(const PixelBuffer& pixels);

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    AVFrame* converted_ = nullptr;  // the converter's own buffers
    AVFrame* wrapped_ = nullptr;    // a picture's planes, holding the picture
    AVFrame* current_ = nullptr;
};

}  // namespace tovik::encoder
