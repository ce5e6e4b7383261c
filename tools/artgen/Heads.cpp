/*
 * Turns letter grids into head pictures that list coloured cells instead of storing a bitmap.
 * HeadFor picks one of three grids plus a mirror or turn flag, FromGrid walks the grid and moves
 * each cell, and ColourOf translates its letter to a palette index. Two further views come from
 * the side grid, so an edit to that grid changes them as well.
 */
#include "Heads.h"

#include <map>
#include <stdexcept>
#include <string>

#include "Palette.h"

namespace artgen {
namespace {

// Legend: '.' nothing, 'o' outline (eyes, mouth), 'w' white,
// 'k' 's' 'S' skin shadow/base/light, 'd' 'h' 'H' hair shadow/base/light.
const std::vector<std::string> kSide = {
    "...dhhhhh...",
    ".dhhhhhhHHh.",
    "dhhhhhhhhHHh",
    "dhhhhhhhhhhh",
    "dhhhhhhhhhsh",
    "ddhhhksssos.",
    "ddhhkSssross",
    ".ddhksssssss",
    "..ddksssssk.",
    "...dkksssk..",
    "....kkkkk...",
};

const std::vector<std::string> kFront = {
    "...dhhhhd...",
    ".dhhhhHHhhd.",
    "dhhhhhhHHhhd",
    "dhhhhhhhhhhd",
    "dhshhhhhhshd",
    "dhsshsshsshd",
    "dksossssoskd",
    "dksossssoskd",
    ".kssssssssk.",
    "..kssrrssk..",
    "...kkkkkk...",
};

const std::vector<std::string> kBack = {
    "...dhhhhd...",
    ".dhhhhHHhhd.",
    "dhhhhhhHHhhd",
    "dhhhhhhhhhhd",
    "dhhhhhhhhhhd",
    "dhhhhhhhhhhd",
    "ddhhhhhhhhdd",
    "ddhhhhhhhhdd",
    ".ddhhhhhhdd.",
    "..dddhhddd..",
    "....kkkk....",
};

// Both 'k' and 'r' give the skin shadow, so the mouth cells of the front view land in the same
// layer as the jaw. An unlisted letter throws, which exposes a typing slip in a grid.
std::uint8_t ColourOf(char c) {
  switch (c) {
    case 'o': return kOutline;
    case 'w': return kWhite;
    case 'k': return kSkin.shadow;
    case 's': return kSkin.base;
    case 'S': return kSkin.light;
    case 'r': return kSkin.shadow;
    case 'd': return kHair.shadow;
    case 'h': return kHair.base;
    case 'H': return kHair.light;
    default: throw std::invalid_argument(std::string("unknown head cell '") + c + "'");
  }
}

// Expects at least one row, since the width is read from the first. The map groups cells by
// palette index, so layers come out in ascending index order and no cell is in two of them.
HeadPicture FromGrid(const std::vector<std::string>& rows, bool mirror, bool turnClockwise) {
  const int w = static_cast<int>(rows.front().size());
  const int h = static_cast<int>(rows.size());
  std::map<std::uint8_t, std::vector<std::pair<int, int>>> cells;
  for (int y = 0; y < h; ++y) {
    if (static_cast<int>(rows[static_cast<std::size_t>(y)].size()) != w) {
      throw std::invalid_argument("head grid rows differ in length");
    }
    for (int x = 0; x < w; ++x) {
      const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      if (c == '.') continue;
      int cx = mirror ? w - 1 - x : x;
      int cy = y;
      if (turnClockwise) {  // top of the head goes right, the face goes down
        // For the 12 by 11 side grid, cell (11, 6) at the nose moves to (4, 11), the bottom row.
        // The turn starts from the unmirrored x, so it overrides the mirror flag.
        cx = h - 1 - y;
        cy = x;
      }
      cells[ColourOf(c)].push_back({cx, cy});
    }
  }
  HeadPicture pic;
  pic.width = turnClockwise ? h : w;
  pic.height = turnClockwise ? w : h;
  for (auto& [colour, list] : cells) pic.layers.push_back({colour, list});
  return pic;
}

}  // namespace

HeadPicture HeadFor(HeadView view) {
  switch (view) {
    case HeadView::Front: return FromGrid(kFront, false, false);
    case HeadView::Back: return FromGrid(kBack, false, false);
    case HeadView::Left: return FromGrid(kSide, true, false);
    case HeadView::Prone: return FromGrid(kSide, false, true);
    case HeadView::Right:
    case HeadView::Hidden: break;
  }
  // Right and Hidden both end here, so Hidden still returns a full side picture.
  return FromGrid(kSide, false, false);
}

}  // namespace artgen
