#include "backends/linux/encoder/i420_converter.h"

#include <libyuv/convert.h>

#include <cstring>
#include <string>

#include "backends/linux/encoder/ffmpeg_error.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace tovik::encoder {

namespace {

std::size_t bgrxSize(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// The free callback of a wrapped picture's buffer: drops the buffer's reference to it.
void releasePicture(void* opaque, std::uint8_t* /*data*/) {
    delete static_cast<std::shared_ptr<const PixelBuffer>*>(opaque);
}

}  // namespace

I420Converter::~I420Converter() {
    av_frame_free(&wrapped_);
    av_frame_free(&converted_);
}

std::optional<AssetWriterError> I420Converter::open(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        return writerError("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                           " is not positive");
    }
    av_frame_free(&wrapped_);
    av_frame_free(&converted_);
    current_ = nullptr;
    converted_ = av_frame_alloc();
    wrapped_ = av_frame_alloc();
    if (converted_ == nullptr || wrapped_ == nullptr) {
        return writerError("cannot allocate a picture frame");
    }
    converted_->format = AV_PIX_FMT_YUV420P;
    converted_->width = evenSize(width);
    converted_->height = evenSize(height);
    if (const int status = av_frame_get_buffer(converted_, 0); status < 0) {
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
            return pixels.bytes.size() >= I420Layout{width, height}.size();
    }
    return false;
}

std::optional<AssetWriterError> I420Converter::convert(
    const std::shared_ptr<const PixelBuffer>& pixels) {
    release();
    current_ = nullptr;
    if (converted_ == nullptr || !pixels || !fits(*pixels, width_, height_)) {
        return writerError("picture does not match the canvas");
    }
    if (pixels->format == PixelBuffer::Format::i420 && evenSize(width_) == width_ &&
        evenSize(height_) == height_) {
        return wrap(pixels);
    }
    return copy(*pixels);
}

void I420Converter::release() {
    if (wrapped_ != nullptr) av_frame_unref(wrapped_);
}

std::optional<AssetWriterError> I420Converter::wrap(
    const std::shared_ptr<const PixelBuffer>& pixels) {
    auto* holder = new std::shared_ptr<const PixelBuffer>(pixels);
    // The planes are only read: the read-only flag makes anyone who wants to write into
    // them work on a copy.
    auto* bytes = const_cast<std::uint8_t*>(pixels->bytes.data());
    AVBufferRef* buffer = av_buffer_create(bytes, pixels->bytes.size(), releasePicture, holder,
                                           AV_BUFFER_FLAG_READONLY);
    if (buffer == nullptr) {
        delete holder;
        return writerError("cannot allocate a picture frame");
    }
    const I420Layout layout{width_, height_};
    wrapped_->format = AV_PIX_FMT_YUV420P;
    wrapped_->width = width_;
    wrapped_->height = height_;
    wrapped_->buf[0] = buffer;
    wrapped_->data[0] = bytes;
    wrapped_->data[1] = bytes + layout.lumaSize();
    wrapped_->data[2] = bytes + layout.lumaSize() + layout.chromaSize();
    wrapped_->linesize[0] = width_;
    wrapped_->linesize[1] = layout.chromaWidth();
    wrapped_->linesize[2] = layout.chromaWidth();
    current_ = wrapped_;
    return std::nullopt;
}

std::optional<AssetWriterError> I420Converter::copy(const PixelBuffer& pixels) {
    if (const int status = av_frame_make_writable(converted_); status < 0) {
        return ffmpegError("cannot reuse the picture frame", status);
    }
    std::uint8_t* y = converted_->data[0];
    std::uint8_t* u = converted_->data[1];
    std::uint8_t* v = converted_->data[2];
    const int strideY = converted_->linesize[0];
    const int strideU = converted_->linesize[1];
    const int strideV = converted_->linesize[2];
    int status = 0;
    if (pixels.format == PixelBuffer::Format::bgrx) {
        // B,G,R,X bytes in memory are libyuv's ARGB (a little-endian 32-bit word).
        status = libyuv::ARGBToI420(pixels.bytes.data(), width_ * 4, y, strideY, u, strideU, v,
                                    strideV, width_, height_);
    } else {
        const I420Layout layout{width_, height_};
        const std::uint8_t* srcY = pixels.bytes.data();
        const std::uint8_t* srcU = srcY + layout.lumaSize();
        const std::uint8_t* srcV = srcU + layout.chromaSize();
        const int chromaWidth = layout.chromaWidth();
        status = libyuv::I420Copy(srcY, width_, srcU, chromaWidth, srcV, chromaWidth, y, strideY, u,
                                  strideU, v, strideV, width_, height_);
    }
    if (status != 0) {
        return writerError("colour conversion failed");
    }
    // Odd canvas: repeat the last luma column and row into the padding.
    if (converted_->width != width_) {
        for (int row = 0; row < height_; ++row) {
            std::uint8_t* line = y + static_cast<std::ptrdiff_t>(row) * strideY;
            line[width_] = line[width_ - 1];
        }
    }
    if (converted_->height != height_) {
        std::memcpy(y + static_cast<std::ptrdiff_t>(height_) * strideY,
                    y + static_cast<std::ptrdiff_t>(height_ - 1) * strideY,
                    static_cast<std::size_t>(converted_->width));
    }
    current_ = converted_;
    return std::nullopt;
}

}  // namespace tovik::encoder
