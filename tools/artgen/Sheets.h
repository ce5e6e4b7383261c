// Lays the frames out on the two sheets and encodes them as the program's
// bitmap files.
#pragma once

#include <cstdint>
#include <vector>

#include "Image.h"

namespace artgen {

struct FrameRect {
  int x;
  int y;
  int width;
  int height;
};

constexpr int kCharSheetWidth = 384;
constexpr int kCharSheetHeight = 272;
constexpr int kEffectSheetSize = 48;

// Where image n (1 to 27) lies on the character sheet: element n - 1.
std::vector<FrameRect> CharacterFrameRects();
// Where effect image n (1 to 9) lies on the effects sheet: element n - 1.
std::vector<FrameRect> EffectFrameRects();

IndexedImage CharacterSheet();
IndexedImage EffectSheet();

// The two files as committed under assets/.
std::vector<std::uint8_t> CharacterSheetBmp();
std::vector<std::uint8_t> EffectSheetBmp();

// Cuts one frame out of a sheet.
IndexedImage Cut(const IndexedImage& sheet, const FrameRect& r);

}  // namespace artgen
