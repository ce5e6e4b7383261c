// See CapturedPixels.h.
#include "CapturedPixels.h"

#include <algorithm>
#include <cstring>

namespace rupomo::platform::wayland {
namespace {

// Odd transforms (1, 3, 5, 7) are the quarter turns, plain or flipped, and exchange width and
// height.
bool SwapsAxes(std::int32_t transform) { return (transform & 1) != 0; }

// The top byte is dropped, so alpha never reaches the saver's pixels. With bgr the first and third
// colour bytes trade places: 0xFF112233 becomes 0x00332211.
std::uint32_t ToRgb(std::uint32_t word, bool bgr) {
  if (!bgr) return word & 0x00FFFFFFu;
  return ((word & 0xFFu) << 16) | (word & 0xFF00u) | ((word >> 16) & 0xFFu);
}

}  // namespace

bool CaptureFormatSupported(std::uint32_t format) {
  return format == ShmFormat::Argb8888 || format == ShmFormat::Xrgb8888 || format == ShmFormat::Abgr8888 ||
         format == ShmFormat::Xbgr8888;
}

void LogicalSize(std::int32_t transform, std::int32_t width, std::int32_t height, std::int32_t& logicalWidth,
                 std::int32_t& logicalHeight) {
  logicalWidth = SwapsAxes(transform) ? height : width;
  logicalHeight = SwapsAxes(transform) ? width : height;
}

void ConvertCapture(const std::uint8_t* src, std::int32_t width, std::int32_t height, std::int32_t stride,
                    std::uint32_t format, bool yInvert, std::int32_t transform, PixelBuffer dst) {
  if (src == nullptr || dst.Bits == nullptr || width <= 0 || height <= 0) return;
  const bool bgr = format == ShmFormat::Abgr8888 || format == ShmFormat::Xbgr8888;
  std::int32_t lw = 0;
  std::int32_t lh = 0;
  LogicalSize(transform, width, height, lw, lh);
  // Only the part common to both sizes is written; where dst is larger, its remaining pixels keep
  // what they held.
  const std::int32_t w = std::min(lw, dst.Width);
  const std::int32_t h = std::min(lh, dst.Height);
  // Takes scan-out coordinates. The row is inverted here, after the transform is undone, because
  // yInvert is about the order of rows in memory and not about the output's rotation. memcpy reads
  // the word without asking that src be aligned.
  auto at = [&](std::int32_t nx, std::int32_t ny) {
    const std::int32_t row = yInvert ? height - 1 - ny : ny;
    std::uint32_t word = 0;
    std::memcpy(&word, src + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride) +
                           static_cast<std::size_t>(nx) * 4u,
                sizeof word);
    return ToRgb(word, bgr);
  };
  for (std::int32_t y = 0; y < h; ++y) {
    // dst.Stride counts pixels while the source's stride counts bytes, hence no factor of 4.
    std::uint32_t* out = dst.Bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(dst.Stride);
    if (transform == 0 && !yInvert && !bgr) {
      const std::uint8_t* row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
      for (std::int32_t x = 0; x < w; ++x) {
        std::uint32_t word = 0;
        std::memcpy(&word, row + static_cast<std::size_t>(x) * 4u, sizeof word);
        out[x] = word & 0x00FFFFFFu;
      }
      continue;
    }
    for (std::int32_t x = 0; x < w; ++x) {
      // Where the logical pixel (x, y) was scanned out.
      std::int32_t nx = x;
      std::int32_t ny = y;
      // For a 4 x 2 source with transform 1, lw is 2 and lh is 4: logical (0, 0) reads (0, 1) and
      // logical (1, 3) reads (3, 0). In the odd cases nx comes from y and ny from x, which keeps
      // nx below width and ny below height.
      switch (transform & 7) {
        case 1: nx = y; ny = lw - 1 - x; break;            // 90
        case 2: nx = lw - 1 - x; ny = lh - 1 - y; break;   // 180
        case 3: nx = lh - 1 - y; ny = x; break;            // 270
        case 4: nx = lw - 1 - x; break;                    // flipped
        case 5: nx = y; ny = x; break;                     // flipped 90
        case 6: ny = lh - 1 - y; break;                    // flipped 180
        case 7: nx = lh - 1 - y; ny = lw - 1 - x; break;   // flipped 270
        default: break;
      }
      out[x] = at(nx, ny);
    }
  }
}

}  // namespace rupomo::platform::wayland
