#pragma once
#include <cstdint>
#include <vector>

#include "backends/linux/capture/canvas_pool.h"

namespace tovik {

// The largest rectangle of the source's aspect ratio that fits the canvas, centred (the
// rest of the canvas stays black). At least one pixel each way.
//
// It starts on even coordinates, so that every 2x2 chroma block of the picture is a
// block of the canvas too. A source whose limiting side already has the canvas's length
// keeps its own size (it is placed unscaled); a scaled one gets an even length on its
// free side as well, so that no chroma sample mixes the picture's edge with the border.
Placement fitInside(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight);

// Puts window pictures into I420 canvases, on the capture thread.
class Letterbox {
  public:
    // Converts a BGRX image (BT.601, limited range) into the slot's canvas at fitInside's
    // placement: an unscaled image straight from the source, a scaled one through a
    // placement-sized BGRX buffer that is kept for the next picture. The canvas's black
    // border is drawn again only when the placement differs from the slot's last one.
    void place(const std::uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight,
               CanvasSlot& slot);

  private:
    std::vector<std::uint8_t> scaled_;
};

}  // namespace tovik
