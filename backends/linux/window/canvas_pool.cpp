#include "backends/linux/window/canvas_pool.h"

namespace tovik {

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
        slot->pixels.format = PixelBuffer::Format::bgrx;
        slot->pixels.width = width_;
        slot->pixels.height = height_;
        // Zero bytes are black (and X = 0, as the X server gives it).
        slot->pixels.bytes.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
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

}  // namespace tovik
