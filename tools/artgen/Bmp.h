// Windows bitmap files: 8 bits per pixel, a full 256-entry colour table,
// uncompressed, bottom-up rows, 40-byte BITMAPINFOHEADER.
#pragma once

#include <cstdint>
#include <vector>

#include "Image.h"

namespace artgen {

std::vector<std::uint8_t> EncodeBmp8(const IndexedImage& image, const Palette& palette);

}  // namespace artgen
