#include "backends/linux/capture/letterbox.h"

#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>

#include <algorithm>

namespace tovik {
namespace {

// length * numerator / denominator rounded to the nearest even number, within [1, limit].
int evenScaled(std::int64_t length, std::int64_t numerator, std::int64_t denominator, int limit) {
    const auto even =
        static_cast<int>(2 * ((length * numerator + denominator) / (2 * denominator)));
    return std::clamp(even, std::min(2, limit), limit);
}

}  // namespace

Placement fitInside(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight) {
    Placement p;
    // Compare the aspect ratios exactly in 64-bit integers: the side that limits the scale
    // takes the canvas's full length.
    const std::int64_t sw = std::max(sourceWidth, 1), sh = std::max(sourceHeight, 1);
    if (sw * canvasHeight >= sh * canvasWidth) {
        p.width = canvasWidth;
        p.height = sw == canvasWidth ? static_cast<int>(sh)
                                     : evenScaled(sh, canvasWidth, sw, canvasHeight);
    } else {
        p.height = canvasHeight;
        p.width = sh == canvasHeight ? static_cast<int>(sw)
                                     : evenScaled(sw, canvasHeight, sh, canvasWidth);
    }
    p.x = ((canvasWidth - p.width) / 2) & ~1;
    p.y = ((canvasHeight - p.height) / 2) & ~1;
    return p;
}

void Letterbox::place(const std::uint8_t* source, int sourceStride, int sourceWidth,
                      int sourceHeight, CanvasSlot& slot) {
    PixelBuffer& canvas = slot.pixels;
    const Placement placement = fitInside(sourceWidth, sourceHeight, canvas.width, canvas.height);
    if (placement != slot.placement) {
        // A slot that never held a picture is still all black.
        if (slot.placement.width != 0) fillBlack(canvas);
        slot.placement = placement;
    }

    // BGRX in memory is what libyuv calls ARGB.
    const std::uint8_t* bgrx = source;
    int bgrxStride = sourceStride;
    if (placement.width != sourceWidth || placement.height != sourceHeight) {
        // Box filtering keeps text legible when a large window is shrunk.
        const int scaledStride = placement.width * 4;
        scaled_.resize(static_cast<std::size_t>(scaledStride) * placement.height);
        libyuv::ARGBScale(source, sourceStride, sourceWidth, sourceHeight, scaled_.data(),
                          scaledStride, placement.width, placement.height, libyuv::kFilterBox);
        bgrx = scaled_.data();
        bgrxStride = scaledStride;
    }

    const I420Layout layout{canvas.width, canvas.height};
    std::uint8_t* y = canvas.bytes.data();
    std::uint8_t* u = y + layout.lumaSize();
    std::uint8_t* v = u + layout.chromaSize();
    const int chromaStride = layout.chromaWidth();
    // The placement starts on even coordinates: its chroma begins at half of them.
    const std::size_t lumaOffset = static_cast<std::size_t>(placement.y) * canvas.width +
                                   static_cast<std::size_t>(placement.x);
    const std::size_t chromaOffset = static_cast<std::size_t>(placement.y / 2) * chromaStride +
                                     static_cast<std::size_t>(placement.x / 2);
    libyuv::ARGBToI420(bgrx, bgrxStride, y + lumaOffset, canvas.width, u + chromaOffset,
                       chromaStride, v + chromaOffset, chromaStride, placement.width,
                       placement.height);
}

}  // namespace tovik
