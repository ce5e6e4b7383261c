// The BMP reader behind the bitmap resources. Bad input throws
// EInvalidGraphic and leaves the bitmap exactly as it was; good input gives
// a bitmap whose size the bytes can hold, whose canvas covers it, and which
// reads back the same when written out again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BmpFiles.h"
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"

namespace {

using rupomo::EInvalidGraphic;
using rupomo::TBitmap;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

std::vector<std::uint32_t> PixelsOf(TBitmap& bitmap) {
  const auto buffer = bitmap.Pixels();
  std::vector<std::uint32_t> pixels;
  for (std::int32_t y = 0; y < buffer.Height; ++y) {
    const std::uint32_t* row = buffer.Bits + static_cast<std::ptrdiff_t>(y) * buffer.Stride;
    pixels.insert(pixels.end(), row, row + buffer.Width);
  }
  return pixels;
}

void RequireCanvasCovers(TBitmap& bitmap) {
  const auto buffer = bitmap.Pixels();
  Require(buffer.Width == bitmap.Width() && buffer.Height == bitmap.Height() && buffer.Stride == bitmap.Width(),
          "the canvas covers the bitmap");
  Require(bitmap.Canvas().Width() == bitmap.Width() && bitmap.Canvas().Height() == bitmap.Height(),
          "the canvas has the bitmap's size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);

  // A bitmap that already holds a picture, as a reused one would.
  TBitmap bitmap(3, 2);
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) bitmap.Canvas().SetPixel(x, y, 0x102030u * static_cast<std::uint32_t>(1 + x + 3 * y));
  }
  const std::vector<std::uint32_t> before = PixelsOf(bitmap);

  try {
    bitmap.LoadFromBmp(bytes);
  } catch (const EInvalidGraphic&) {
    Require(bitmap.Width() == 3 && bitmap.Height() == 2, "a refused file keeps the size");
    RequireCanvasCovers(bitmap);
    Require(PixelsOf(bitmap) == before, "a refused file keeps the pixels");
    return 0;
  }

  RequireCanvasCovers(bitmap);
  Require(bitmap.Width() > 0 && bitmap.Height() > 0, "a read picture is not empty");
  // Every pixel takes at least one byte of the file.
  Require(static_cast<std::uint64_t>(bitmap.Width()) * static_cast<std::uint64_t>(bitmap.Height()) <= size,
          "the picture is no larger than its bytes can hold");
  const std::vector<std::uint32_t> pixels = PixelsOf(bitmap);
  for (std::uint32_t pixel : pixels) Require((pixel & 0xFF000000u) == 0, "pixels are 0x00RRGGBB");

  // Written out as a plain 24-bit file, the picture reads back the same.
  rupomo::testing::BmpLayout layout;
  layout.Width = bitmap.Width();
  layout.Height = bitmap.Height();
  layout.BitCount = 24;
  layout.Pixels = pixels;
  TBitmap again;
  again.LoadFromBmp(rupomo::testing::MakeBmp(layout));
  Require(again.Width() == bitmap.Width() && again.Height() == bitmap.Height() && PixelsOf(again) == pixels,
          "the picture reads back the same");
  return 0;
}
