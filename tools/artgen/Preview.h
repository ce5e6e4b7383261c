// Pictures for people: PNG stills and GIF animations of the sheets, written
// with libpng and giflib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace artgen {

// A true-colour picture for previews.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;

  RgbImage(int w, int h, Rgb fill)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < width && y < height) {
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = c;
    }
  }
  // Draws `src` scaled by `scale`; entries equal to `transparent` (when not
  // negative) are left out.
  void Draw(const IndexedImage& src, const Palette& palette, int x, int y, int scale, int transparent = -1);
  void FillRect(int x, int y, int w, int h, Rgb c);
  // Digits and a few letters in a 3 x 5 pixel font, each pixel `scale` wide.
  void Text(const std::string& text, int x, int y, int scale, Rgb c);
};

void WritePng(const std::string& path, const RgbImage& image);

// One animation frame: an indexed picture shown for `centiseconds`.
struct GifFrame {
  IndexedImage image;
  int centiseconds = 3;
};

void WriteGif(const std::string& path, const Palette& palette, const std::vector<GifFrame>& frames);

}  // namespace artgen
