// The hero's head, drawn pixel by pixel as letter grids (see Heads.cpp for
// the legend): the side view, the front and the back; the left view and the
// face-down view are the side view mirrored or turned.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Figure.h"

namespace artgen {

struct HeadPicture {
  int width = 0;
  int height = 0;
  // Cells of each colour, as (column, row) from the picture's top-left.
  std::vector<std::pair<std::uint8_t, std::vector<std::pair<int, int>>>> layers;
};

HeadPicture HeadFor(HeadView view);

}  // namespace artgen
