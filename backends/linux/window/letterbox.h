#pragma once
#include <cstdint>

#include "backends/linux/window/canvas_pool.h"

namespace tovik {

// The largest rectangle of the source's aspect ratio that fits the canvas, centred (the
// rest of the canvas stays black). At least one pixel each way.
Placement fitInside(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight);

// Scales a BGRX image into the slot's canvas at fitInside's placement. The canvas is
// cleared to black first only when the placement differs from the slot's last one.
void scaleIntoCanvas(const std::uint8_t* source, int sourceStride, int sourceWidth,
                     int sourceHeight, CanvasSlot& slot);

}  // namespace tovik
