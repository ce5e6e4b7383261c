/*
 * Composes the two sprite sheets in memory and encodes them as 8-bit bitmaps. The rectangle tables
 * fix where each frame lies, and the sheet builders pair them by index with the drawn poses and
 * effects, so the order of both lists must agree. The bitmap functions draw a fresh sheet on each
 * call and keep no state.
 */
#include "Sheets.h"

#include <stdexcept>

#include "Bmp.h"
#include "Effects.h"
#include "Figure.h"
#include "Palette.h"
#include "Poses.h"

namespace artgen {

std::vector<FrameRect> CharacterFrameRects() {
  struct Row {
    int top;
    int width;
    int height;
    int count;
  };
  // Each top is the sum of the heights above it, such as 48 + 48 = 96; the last row ends at 208 +
  // 64 = 272, the sheet's height.
  const Row rows[] = {{0, 48, 48, 4}, {48, 64, 48, 5}, {96, 64, 48, 6}, {144, 64, 64, 6}, {208, 64, 64, 6}};
  std::vector<FrameRect> rects;
  for (const Row& row : rows) {
    for (int n = 0; n < row.count; ++n) rects.push_back({n * row.width, row.top, row.width, row.height});
  }
  return rects;
}

std::vector<FrameRect> EffectFrameRects() {
  std::vector<FrameRect> rects;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) rects.push_back({16 * k, 16 * r, kEffectSize, kEffectSize});
  }
  return rects;
}

IndexedImage CharacterSheet() {
  IndexedImage sheet(kCharSheetWidth, kCharSheetHeight, kCharKey);
  const std::vector<Pose> poses = CharacterPoses();
  const std::vector<FrameRect> rects = CharacterFrameRects();
  // Checked before the loop, since rects is indexed by pose number.
  if (poses.size() != rects.size()) throw std::logic_error("one pose per frame");
  for (std::size_t i = 0; i < poses.size(); ++i) {
    sheet.Blit(RenderPose(poses[i], {rects[i].width, rects[i].height}), rects[i].x, rects[i].y);
  }
  return sheet;
}

IndexedImage EffectSheet() {
  IndexedImage sheet(kEffectSheetSize, kEffectSheetSize, kEffectKey);
  const std::vector<IndexedImage> frames = EffectFrames();
  const std::vector<FrameRect> rects = EffectFrameRects();
  for (std::size_t i = 0; i < frames.size(); ++i) sheet.Blit(frames[i], rects[i].x, rects[i].y);
  return sheet;
}

std::vector<std::uint8_t> CharacterSheetBmp() { return EncodeBmp8(CharacterSheet(), CharacterPalette()); }

std::vector<std::uint8_t> EffectSheetBmp() { return EncodeBmp8(EffectSheet(), EffectPalette()); }

// The rectangle must lie inside the sheet.
IndexedImage Cut(const IndexedImage& sheet, const FrameRect& r) {
  IndexedImage cell(r.width, r.height, 0);
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) cell.Set(x, y, sheet.At(r.x + x, r.y + y));
  }
  return cell;
}

}  // namespace artgen
