#include "backends/linux/encoder/i420_converter.h"

#include <libyuv/convert.h>

#include <cstring>
#include <string>

#include "backends/linux/encoder/ffmpeg_error.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace tovik::encoder {

namespace {

std::size_t bgrxSize(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

std::size_t i420Size(std::int32_t width, std::int32_t height) {
    const std::size_t chromaWidth = static_cast<std::size_t>(width + 1) / 2;
    const std::size_t chromaHeight = static_cast<std::size_t>(height + 1) / 2;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) +
           2 * chromaWidth * chromaHeight;
}

}  // namespace

I420Converter::~I420Converter() { av_frame_free(&frame_); }

std::optional<AssetWriterError> I420Converter::open(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        return writerError("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                           " is not positive");
    }
    av_frame_free(&frame_);
    frame_ = av_frame_alloc();
    if (frame_ == nullptr) {
        return writerError("cannot allocate a picture frame");
    }
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = evenSize(width);
    frame_->height = evenSize(height);
    if (const int status = av_frame_get_buffer(frame_, 0); status < 0) {
        return ffmpegError("cannot allocate a picture frame", status);
    }
    width_ = width;
    height_ = height;
    return std::nullopt;
}

bool I420Converter::fits(const PixelBuffer& pixels, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || pixels.width != width || pixels.height != height) {
        return false;
    }
    switch (pixels.format) {
        case PixelBuffer::Format::bgrx:
            return pixels.bytes.size() >= bgrxSize(width, height);
        case PixelBuffer::Format::i420:
            return pixels.bytes.size() >= i420Size(width, height);
    }
    return false;
}

std::optional<AssetWriterError> I420Converter::convert(const PixelBuffer& pixels) {
    if (frame_ == nullptr || !fits(pixels, width_, height_)) {
        return writerError("picture does not match the canvas");
    }
    if (const int status = av_frame_make_writable(frame_); status < 0) {
        return ffmpegError("cannot reuse the picture frame", status);
    }
    std::uint8_t* y = frame_->data[0];
    std::uint8_t* u = frame_->data[1];
    std::uint8_t* v = frame_->data[2];
    const int strideY = frame_->linesize[0];
    const int strideU = frame_->linesize[1];
    const int strideV = frame_->linesize[2];
    int status = 0;
    if (pixels.format == PixelBuffer::Format::bgrx) {
        // B,G,R,X bytes in memory are libyuv's ARGB (a little-endian 32-bit word).
        status = libyuv::ARGBToI420(pixels.bytes.data(), width_ * 4, y, strideY, u, strideU, v,
                                    strideV, width_, height_);
    } else {
        const int chromaWidth = (width_ + 1) / 2;
        const int chromaHeight = (height_ + 1) / 2;
        const std::uint8_t* srcY = pixels.bytes.data();
        const std::uint8_t* srcU = srcY + static_cast<std::size_t>(width_) * height_;
        const std::uint8_t* srcV = srcU + static_cast<std::size_t>(chromaWidth) * chromaHeight;
        status = libyuv::I420Copy(srcY, width_, srcU, chromaWidth, srcV, chromaWidth, y, strideY, u,
                                  strideU, v, strideV, width_, height_);
    }
    if (status != 0) {
        return writerError("colour conversion failed");
    }
    // Odd canvas: repeat the last luma column and row into the padding.
    if (frame_->width != width_) {
        for (int row = 0; row < height_; ++row) {
            std::uint8_t* line = y + static_cast<std::ptrdiff_t>(row) * strideY;
            line[width_] = line[width_ - 1];
        }
    }
    if (frame_->height != height_) {
        std::memcpy(y + static_cast<std::ptrdiff_t>(height_) * strideY,
                    y + static_cast<std::ptrdiff_t>(height_ - 1) * strideY,
                    static_cast<std::size_t>(frame_->width));
    }
    return std::nullopt;
}

}  // namespace tovik::encoder
