#include "backends/linux/window/canvas_pool.h"

namespace tovik {

std::shared_ptr<CanvasPool> CanvasPool::make(int width, int height, int count) {
    std::shared_ptr<CanvasPool> pool(new CanvasPool());
    for (int i = 0; i < count; ++i) {
        auto slot = std::make_unique<CanvasSlot>();
        slot->pixels.format = PixelBuffer::Format::bgrx;
        slot->pixels.width = width;
        slot->pixels.height = height;
        // Zero bytes are black (and X = 0, as the X server gives it).
        slot->pixels.bytes.assign(static_cast<std::size_t>(width) * height * 4, 0);
        pool->free_.push_back(slot.get());
        pool->slots_.push_back(std::move(slot));
    }
    return pool;
}

std::shared_ptr<CanvasSlot> CanvasPool::acquire() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return nullptr;
    CanvasSlot* slot = free_.back();
    free_.pop_back();
    return std::shared_ptr<CanvasSlot>(slot, [pool = shared_from_this()](CanvasSlot* s) { pool->release(s); });
}

void CanvasPool::release(CanvasSlot* slot) {
    std::lock_guard lock(mutex_);
    free_.push_back(slot);
}

}  // namespace tovik
