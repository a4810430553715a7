#include "backends/linux/capture/canvas_pool.h"

#include <cstring>

namespace tovik {

void fillBlack(PixelBuffer& picture) {
    const I420Layout layout{picture.width, picture.height};
    std::memset(picture.bytes.data(), kBlackLuma, layout.lumaSize());
    std::memset(picture.bytes.data() + layout.lumaSize(), kNeutralChroma, 2 * layout.chromaSize());
}

std::shared_ptr<CanvasPool> CanvasPool::make(int width, int height, int count) {
    std::shared_ptr<CanvasPool> pool(new CanvasPool());
    pool->width_ = width;
    pool->height_ = height;
    pool->capacity_ = static_cast<std::size_t>(count);
    pool->slots_.reserve(pool->capacity_);
    pool->free_.reserve(pool->capacity_);
    return pool;
}

std::shared_ptr<CanvasSlot> CanvasPool::acquire() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) {
        if (slots_.size() == capacity_) return nullptr;
        auto slot = std::make_unique<CanvasSlot>();
        slot->pixels.format = PixelBuffer::Format::i420;
        slot->pixels.width = width_;
        slot->pixels.height = height_;
        // Black from the start, written once.
        const I420Layout layout{width_, height_};
        slot->pixels.bytes.reserve(layout.size());
        slot->pixels.bytes.assign(layout.lumaSize(), kBlackLuma);
        slot->pixels.bytes.insert(slot->pixels.bytes.end(), 2 * layout.chromaSize(),
                                  kNeutralChroma);
        free_.push_back(slot.get());
        slots_.push_back(std::move(slot));
    }
    CanvasSlot* slot = free_.back();
    free_.pop_back();
    return std::shared_ptr<CanvasSlot>(
        slot, [pool = shared_from_this()](CanvasSlot* s) { pool->release(s); });
}

void CanvasPool::release(CanvasSlot* slot) {
    std::lock_guard lock(mutex_);
    free_.push_back(slot);
}

SampleBuffer canvasPicture(const std::shared_ptr<CanvasSlot>& slot, std::uint64_t capturedAtNanos) {
    SampleBuffer buffer;
    buffer.valid = true;
    buffer.presentationTime =
        MediaTime::make(static_cast<std::int64_t>(capturedAtNanos), 1'000'000'000);
    buffer.pixels = std::shared_ptr<const PixelBuffer>(slot, &slot->pixels);
    return buffer;
}

}  // namespace tovik
