// Where each output's pixels sit in the one desktop the saver sees.
//
// Outputs are placed by the compositor in logical units, but a surface is
// sharp only when its buffer has the output's own pixels. The desktop is
// therefore laid out in pixels: along each axis the logical edges of all
// outputs, in order, keep their order, and each stretch between two edges
// is as many pixels wide as the densest output over it needs. Outputs at
// scale 1 keep their logical places exactly; no two outputs overlap; an
// output gets a rectangle of exactly its pixel size.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"

namespace rupomo::platform::wayland {

struct OutputPlacement {
  std::int32_t LogicalLeft = 0;
  std::int32_t LogicalTop = 0;
  std::int32_t LogicalWidth = 0;
  std::int32_t LogicalHeight = 0;
  std::int32_t PixelWidth = 0;   // in the logical orientation (after the output's rotation)
  std::int32_t PixelHeight = 0;
};

// The outputs' rectangles in desktop pixels, in the given order; the union's
// top-left corner is (0, 0). Outputs with an empty size get an empty
// rectangle at the origin.
std::vector<ScreenRect> PlaceOutputs(const std::vector<OutputPlacement>& outputs);

// The bounding box of the rectangles (empty ones left out).
ScreenRect UnionOf(const std::vector<ScreenRect>& rects);

}  // namespace rupomo::platform::wayland
