// A picture in memory as the headless desktop and windows keep it: 0x00RRGGBB
// pixels, row by row from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rupomo::render {

struct Image {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint32_t> Pixels;

  Image() = default;
  Image(std::int32_t width, std::int32_t height, std::uint32_t fill = 0)
      : Width(width), Height(height), Pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {}

  std::uint32_t At(std::int32_t x, std::int32_t y) const {
    return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)];
  }
  std::uint32_t& At(std::int32_t x, std::int32_t y) {
    return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)];
  }
};

// A rectangle of a picture: left, top, right, bottom, right and bottom
// exclusive.
struct ImageArea {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};

constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}
constexpr std::uint32_t RedOf(std::uint32_t pixel) { return (pixel >> 16) & 0xFFu; }
constexpr std::uint32_t GreenOf(std::uint32_t pixel) { return (pixel >> 8) & 0xFFu; }
constexpr std::uint32_t BlueOf(std::uint32_t pixel) { return pixel & 0xFFu; }

}  // namespace rupomo::render
