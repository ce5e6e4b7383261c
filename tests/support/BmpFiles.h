// Builds BMP files in memory: for the reader's tests and for test sheets.
#pragma once

#include <cstdint>
#include <vector>

namespace rupomo::testing {

struct BmpLayout {
  std::int32_t Width = 2;
  std::int32_t Height = 2;          // negative: top-down
  std::uint16_t BitCount = 24;
  std::uint32_t Compression = 0;
  std::vector<std::uint32_t> Palette;  // 0x00RRGGBB entries for 8-bit files
  // Top row first, 0x00RRGGBB (or palette indices for 8-bit files).
  std::vector<std::uint32_t> Pixels;
};

// A well-formed file for layout (pixel rows padded to 4 bytes).
std::vector<std::uint8_t> MakeBmp(const BmpLayout& layout);

void PutU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

}  // namespace rupomo::testing
