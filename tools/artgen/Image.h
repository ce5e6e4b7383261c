// Small value types shared by the artwork generator: an indexed picture and
// the colour table that goes with it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace artgen {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

using Palette = std::array<Rgb, 256>;

// An 8-bit picture: each byte is an index into a Palette.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major, top row first

  IndexedImage() = default;
  IndexedImage(int w, int h, std::uint8_t fill)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::uint8_t At(int x, int y) const { return pixels[Offset(x, y)]; }
  void Set(int x, int y, std::uint8_t index) { pixels[Offset(x, y)] = index; }
  // Copies `src` with its top-left corner at (x, y); no clipping needed by callers.
  void Blit(const IndexedImage& src, int x, int y);

 private:
  std::size_t Offset(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  }
};

inline void IndexedImage::Blit(const IndexedImage& src, int x, int y) {
  for (int sy = 0; sy < src.height; ++sy) {
    for (int sx = 0; sx < src.width; ++sx) {
      if (Contains(x + sx, y + sy)) Set(x + sx, y + sy, src.At(sx, sy));
    }
  }
}

}  // namespace artgen
