/*
 * Lays out a BMP file in a byte vector sized once up front: headers, then palette, then pixel
 * rows. The two Put functions store header fields and palette entries little-endian whatever the
 * host's byte order, and only overwrite bytes that already exist.
 */
#include "BmpFiles.h"

#include <cstdlib>

namespace rupomo::testing {

// Throws std::out_of_range when the field does not fit; the vector never grows.
void PutU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> MakeBmp(const BmpLayout& layout) {
  const bool topDown = layout.Height < 0;
  const auto height = static_cast<std::size_t>(std::abs(layout.Height));
  const auto width = static_cast<std::size_t>(layout.Width);
  // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 12 bytes.
  const std::size_t rowBytes = (width * layout.BitCount + 31) / 32 * 4;
  const std::size_t paletteBytes = layout.Palette.size() * 4;
  const std::size_t pixelOffset = 14 + 40 + paletteBytes;
  // The zero fill supplies row padding and the header fields not set below.
  std::vector<std::uint8_t> bytes(pixelOffset + rowBytes * height, 0);

  bytes[0] = 'B';
  bytes[1] = 'M';
  PutU32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
  PutU32(bytes, 10, static_cast<std::uint32_t>(pixelOffset));
  PutU32(bytes, 14, 40);
  PutU32(bytes, 18, static_cast<std::uint32_t>(layout.Width));
  // A negative height keeps its sign bits through the cast, which marks the file top-down.
  PutU32(bytes, 22, static_cast<std::uint32_t>(layout.Height));
  PutU16(bytes, 26, 1);
  PutU16(bytes, 28, layout.BitCount);
  // Only recorded in the header; the pixels below are written uncompressed whatever it says.
  PutU32(bytes, 30, layout.Compression);
  PutU32(bytes, 46, static_cast<std::uint32_t>(layout.Palette.size()));
  for (std::size_t i = 0; i < layout.Palette.size(); ++i) PutU32(bytes, 54 + i * 4, layout.Palette[i]);

  for (std::size_t row = 0; row < height; ++row) {
    // Bottom-up with height 2, picture row 0 goes to file row 1.
    const std::size_t fileRow = topDown ? row : height - 1 - row;
    std::uint8_t* out = bytes.data() + pixelOffset + fileRow * rowBytes;
    for (std::size_t x = 0; x < width; ++x) {
      // Throws when Pixels holds fewer than width * height values.
      const std::uint32_t value = layout.Pixels.at(row * width + x);
      switch (layout.BitCount) {
        case 8:
          out[x] = static_cast<std::uint8_t>(value);
          break;
        case 24:
          out[x * 3] = static_cast<std::uint8_t>(value);
          out[x * 3 + 1] = static_cast<std::uint8_t>(value >> 8);
          out[x * 3 + 2] = static_cast<std::uint8_t>(value >> 16);
          break;
        default:
          out[x * 4] = static_cast<std::uint8_t>(value);
          out[x * 4 + 1] = static_cast<std::uint8_t>(value >> 8);
          out[x * 4 + 2] = static_cast<std::uint8_t>(value >> 16);
          out[x * 4 + 3] = 0xAB;  // unused byte, must not leak into the pixel
          break;
      }
    }
  }
  return bytes;
}

}  // namespace rupomo::testing
