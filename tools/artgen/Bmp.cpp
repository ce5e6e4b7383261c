/*
 * Serialises an indexed picture and its palette into the bytes of a BMP file, held in one vector.
 * EncodeBmp8 appends headers, colour table and pixel rows strictly in file order, so the sizes it
 * computes first must match what it pushes afterwards.
 */
#include "Bmp.h"

namespace artgen {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFFu));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFFu));
}

// Low half first, so the bytes come out little-endian on any host: 1078 (0x0436) becomes 36 04 00
// 00.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFFu);
  Put16(out, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp8(const IndexedImage& image, const Palette& palette) {
  const std::uint32_t width = static_cast<std::uint32_t>(image.width);
  const std::uint32_t height = static_cast<std::uint32_t>(image.height);
  // Width 13 gives (13 + 3) & ~3 = 16, so three zero bytes end each row; width 16 stays 16.
  const std::uint32_t stride = (width + 3u) & ~3u;  // rows are padded to 4 bytes
  // Also the offset of the first pixel, 1078, which holds only while the palette loop writes 256
  // entries.
  const std::uint32_t headerSize = 14u + 40u + 256u * 4u;
  const std::uint32_t imageSize = stride * height;

  std::vector<std::uint8_t> out;
  out.reserve(headerSize + imageSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, headerSize + imageSize);
  Put32(out, 0);  // reserved
  Put32(out, headerSize);

  Put32(out, 40);  // BITMAPINFOHEADER
  Put32(out, width);
  Put32(out, height);  // positive: bottom-up
  Put16(out, 1);       // planes
  Put16(out, 8);       // bits per pixel
  Put32(out, 0);       // BI_RGB
  Put32(out, imageSize);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 256);  // colours used
  Put32(out, 0);    // all colours important

  for (const Rgb& c : palette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) out.push_back(image.At(x, y));
    for (std::uint32_t pad = width; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

}  // namespace artgen
