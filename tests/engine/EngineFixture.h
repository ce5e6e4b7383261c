// Shared pieces of the engine tests: solid and patterned bitmaps, and a shot
// list on a small back buffer.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "units/ShotList.h"
#include "vcl/Graphics.h"

namespace rupomo::test {

// The ends of the 32-bit signed range, where positions wrap.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// A bitmap from rows of TColor values.
inline void Paint(TBitmap& bmp, const std::vector<std::vector<TColor>>& rows) {
  bmp.SetSize(static_cast<std::int32_t>(rows.at(0).size()), static_cast<std::int32_t>(rows.size()));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      bmp.Canvas().SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), rows[y][x]);
    }
  }
}

inline void Solid(TBitmap& bmp, std::int32_t width, std::int32_t height, TColor color) {
  bmp.SetSize(width, height);
  bmp.Canvas().Brush.Color = color;
  bmp.Canvas().FillRect(Rect(0, 0, width, height));
}

inline std::vector<TColor> Pixels(const TBitmap& bmp) {
  std::vector<TColor> out;
  for (std::int32_t y = 0; y < bmp.Height(); ++y) {
    for (std::int32_t x = 0; x < bmp.Width(); ++x) out.push_back(bmp.Canvas().Pixel(x, y));
  }
  return out;
}

// A shot list drawing on a 40 x 30 back buffer.
struct Engine {
  static constexpr TColor kBackground = 0x00A000;
  Engine() { Solid(Back, 40, 30, kBackground); }
  TBitmap Back;
  TShotList List{Back.Canvas()};
};

}  // namespace rupomo::test
