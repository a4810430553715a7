#include "backends/linux/window/letterbox.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>

namespace tovik {

Placement fitInside(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight) {
    Placement p;
    // Compare the aspect ratios exactly in 64-bit integers: the side that limits the scale
    // takes the canvas's full length, the other is rounded to the nearest pixel.
    const std::int64_t sw = std::max(sourceWidth, 1), sh = std::max(sourceHeight, 1);
    if (sw * canvasHeight >= sh * canvasWidth) {
        p.width = canvasWidth;
        p.height = static_cast<int>((sh * canvasWidth * 2 + sw) / (sw * 2));
    } else {
        p.height = canvasHeight;
        p.width = static_cast<int>((sw * canvasHeight * 2 + sh) / (sh * 2));
    }
    p.width = std::clamp(p.width, 1, canvasWidth);
    p.height = std::clamp(p.height, 1, canvasHeight);
    p.x = (canvasWidth - p.width) / 2;
    p.y = (canvasHeight - p.height) / 2;
    return p;
}

void scaleIntoCanvas(const std::uint8_t* source, int sourceStride, int sourceWidth,
                     int sourceHeight, CanvasSlot& slot) {
    PixelBuffer& canvas = slot.pixels;
    const Placement placement = fitInside(sourceWidth, sourceHeight, canvas.width, canvas.height);
    if (placement != slot.placement) {
        std::memset(canvas.bytes.data(), 0, canvas.bytes.size());
        slot.placement = placement;
    }
    const int canvasStride = canvas.width * 4;
    std::uint8_t* target = canvas.bytes.data() +
                           static_cast<std::size_t>(placement.y) * canvasStride +
                           static_cast<std::size_t>(placement.x) * 4;
    // BGRX in memory is what libyuv calls ARGB; box filtering keeps text legible when a
    // large window is shrunk, and an unscaled window is a plain copy.
    libyuv::ARGBScale(source, sourceStride, sourceWidth, sourceHeight, target, canvasStride,
                      placement.width, placement.height, libyuv::kFilterBox);
}

}  // namespace tovik
