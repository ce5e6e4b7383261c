/*
 * Renders the artwork into pictures that people can look at: one PNG contact sheet with numbered
 * frames, and a looping GIF for each of eight behaviour kinds. The sheet is laid out in two
 * passes, the first measuring rows and the second drawing cells at the measured places. For a GIF,
 * the animation and movement scripts are expanded to one entry per tick, the path is walked to
 * find the canvas size, and then each tick is painted as a full frame. Frame numbers in the
 * scripts and labels start at 1, while the rectangle lists start at 0.
 */
#include "Docs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Palette.h"
#include "Preview.h"
#include "Sheets.h"

namespace artgen {
namespace {

constexpr int kScale = 4;
constexpr Rgb kPaper{236, 232, 224};
constexpr Rgb kInk{40, 36, 48};

struct AnimNode {
  int frame;
  int ticks;
};

struct MoveNode {
  int dx;
  int dy;
  int ticks;
};

// The characters' animation and movement scripts, one pair per behaviour
// kind, as the saver plays them.
struct KindScript {
  // The two lists loop independently and need not last equally long: kind 5 animates for 20 ticks
  // but moves for 19, so its movement starts over on the last tick.
  std::vector<AnimNode> animation;
  std::vector<MoveNode> movement;
};

const std::vector<KindScript>& KindScripts() {
  static const std::vector<KindScript> kinds = {
      {{{22, 2}, {23, 2}, {24, 2}, {25, 2}, {26, 2}, {27, 10}}, {{0, 0, 4}, {0, 0, 4}}},
      {{{10, 2}, {10, 2}}, {{0, 0, 2}, {0, 0, 2}}},
      {{{1, 2}, {2, 2}, {3, 2}, {4, 2}}, {{2, 0, 4}, {2, 0, 4}}},
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}}, {{16, 0, 2}, {16, 0, 2}}},
      {{{11, 2}, {12, 2}, {13, 4}, {14, 2}, {15, 10}}, {{10, 0, 4}, {6, -8, 2}, {4, 16, 1}, {2, 0, 4}, {0, 0, 8}}},
      {{{5, 2}, {6, 2}, {7, 2}, {8, 2}, {7, 2}, {8, 10}, {9, 10}}, {{2, 0, 4}, {0, 0, 16}, {0, 0, 10}}},
      {{{16, 2}, {17, 2}, {18, 2}, {19, 2}}, {{4, 0, 4}, {4, 0, 4}}},
      {{{20, 2}, {21, 2}}, {{0, 0, 2}, {0, 0, 2}}},
  };
  return kinds;
}

// Expands a looping script into one node per tick.
template <typename Node>
std::vector<Node> PerTick(const std::vector<Node>& nodes, int total) {
  // Whole passes are appended until there are enough ticks, then the surplus is cut: kind 5's 19
  // movement ticks become 38 and are trimmed to 20. At least one node must last a tick or more,
  // since a pass that adds nothing would keep the loop running for ever.
  std::vector<Node> out;
  while (static_cast<int>(out.size()) < total) {
    for (const Node& n : nodes) out.insert(out.end(), static_cast<std::size_t>(n.ticks), n);
  }
  out.resize(static_cast<std::size_t>(total));
  return out;
}

void DrawLabel(RgbImage& out, int number, int x, int y) { out.Text(std::to_string(number), x, y, 2, kInk); }

RgbImage ContactSheet() {
  const IndexedImage chars = CharacterSheet();
  const IndexedImage effects = EffectSheet();
  const Palette charPalette = CharacterPalette();
  const Palette effectPalette = EffectPalette();
  const std::vector<FrameRect> charRects = CharacterFrameRects();
  const std::vector<FrameRect> effectRects = EffectFrameRects();

  constexpr int kGap = 8;
  constexpr int kLabel = 14;
  // Room for six 64-pixel frames at 4x, each followed by a gap: 8 + 6 * 264 = 1592 pixels.
  const int width = kGap + 6 * (64 * kScale + kGap);
  int height = kGap;
  // Rows of the character sheet, as they lie on it.
  std::vector<int> rowTops;
  // A change of y marks a new sheet row, so frames of one row must be adjacent in the list. The
  // first frame of a row sets its height: 64 pixels need 14 + 256 + 8 = 278.
  int lastY = -1;
  for (const FrameRect& r : charRects) {
    if (r.y != lastY) {
      rowTops.push_back(height);
      height += kLabel + r.height * kScale + kGap;
      lastY = r.y;
    }
  }
  const int effectTop = height;
  // Effects stand at the left in three rows and the desktop samples at the right in two; the
  // taller block decides the height.
  height += std::max(3 * (kLabel + 16 * kScale + kGap), 2 * (kCharSheetHeight + 16));
  RgbImage out(width, height, kPaper);

  std::size_t row = 0;
  // Starting from the first frame's own y keeps row at 0 for that frame; starting from -1 again
  // would skip rowTops[0].
  lastY = charRects.front().y;
  int x = kGap;
  for (std::size_t i = 0; i < charRects.size(); ++i) {
    const FrameRect& r = charRects[i];
    if (r.y != lastY) {
      ++row;
      x = kGap;
      lastY = r.y;
    }
    const int top = rowTops[row];
    DrawLabel(out, static_cast<int>(i) + 1, x, top);
    out.Draw(Cut(chars, r), charPalette, x, top + kLabel, kScale);
    x += r.width * kScale + kGap;
  }
  for (std::size_t i = 0; i < effectRects.size(); ++i) {
    const int col = static_cast<int>(i % 3);
    const int r = static_cast<int>(i / 3);
    const int ex = kGap + col * (16 * kScale + kGap);
    const int ey = effectTop + r * (kLabel + 16 * kScale + kGap);
    DrawLabel(out, static_cast<int>(i) + 1, ex, ey);
    out.Draw(Cut(effects, effectRects[i]), effectPalette, ex, ey + kLabel, kScale);
  }
  // The whole character sheet at its real size and a few frames at 2x, on a
  // light and a dark desktop, to judge how the figures read.
  const int smallLeft = kGap + 3 * (16 * kScale + kGap) + 16;
  const Rgb desks[2] = {{196, 204, 212}, {28, 52, 88}};
  for (int d = 0; d < 2; ++d) {
    const int top = effectTop + d * (kCharSheetHeight + 16);
    out.FillRect(smallLeft, top, kCharSheetWidth + 8, kCharSheetHeight + 8, desks[d]);
    out.Draw(chars, charPalette, smallLeft + 4, top + 4, 1, kCharKey);
    const int big = smallLeft + kCharSheetWidth + 24;
    out.FillRect(big, top, 4 * 128 + 8, 128 + 8, desks[d]);
    // Frame numbers as printed on the sheet, hence the - 1 below. Shorter frames are pushed down
    // by twice their missing height, so all four stand on one line.
    const int picks[4] = {1, 10, 15, 27};
    for (int k = 0; k < 4; ++k) {
      const FrameRect& r = charRects[static_cast<std::size_t>(picks[k] - 1)];
      out.Draw(Cut(chars, r), charPalette, big + 4 + k * 128, top + 4 + (64 - r.height) * 2, 2, kCharKey);
    }
  }
  return out;
}

void WriteKindGif(const std::string& path, int kind) {
  const KindScript& script = KindScripts()[static_cast<std::size_t>(kind - 1)];
  int cycle = 0;
  for (const AnimNode& n : script.animation) cycle += n.ticks;
  // Short cycles are repeated whole until the GIF lasts at least 16 ticks, so the animation always
  // ends on a cycle boundary: kind 2 lasts 4 ticks and plays four times, kind 1 lasts 20 and plays
  // once.
  int ticks = cycle;
  while (ticks < 16) ticks += cycle;
  const std::vector<AnimNode> frames = PerTick(script.animation, ticks);
  const std::vector<MoveNode> moves = PerTick(script.movement, ticks);

  // Positions after each tick's step, and the room they need.
  std::vector<int> xs;
  std::vector<int> ys;
  int px = 0;
  int py = 0;
  int minY = 0;
  // The position is stored before the tick's move is added, so the first frame stands at 0 and the
  // last move is never seen. For kind 5, y runs 0, -8, -16 and back to 0 (negative is up), giving
  // minY = -16.
  for (int t = 0; t < ticks; ++t) {
    xs.push_back(px);
    ys.push_back(py);
    minY = std::min(minY, py);
    px += moves[static_cast<std::size_t>(t)].dx;
    py += moves[static_cast<std::size_t>(t)].dy;
  }
  const std::vector<FrameRect> rects = CharacterFrameRects();
  const IndexedImage sheet = CharacterSheet();
  int maxRight = 0;
  int maxH = 0;
  for (int t = 0; t < ticks; ++t) {
    const FrameRect& r = rects[static_cast<std::size_t>(frames[static_cast<std::size_t>(t)].frame - 1)];
    maxRight = std::max(maxRight, xs[static_cast<std::size_t>(t)] + r.width);
    maxH = std::max(maxH, r.height);
  }
  constexpr int kZoom = 2;
  constexpr int kMargin = 8;
  const int w = (maxRight + 2 * kMargin) * kZoom;
  const int h = (maxH - minY + 2 * kMargin) * kZoom;
  // Subtracting the negative minY leaves headroom for the highest jump. Below this line stay
  // kMargin rows, 16 after zooming, which are painted as floor.
  const int groundY = kMargin - minY + maxH;  // bottom edge of every frame

  Palette palette = CharacterPalette();
  // These two slots are overwritten in a local copy of the palette, so any artwork pixel with
  // index 250 or 251 would show up in the desk or floor colour.
  constexpr std::uint8_t kDesk = 250;
  constexpr std::uint8_t kFloor = 251;
  palette[kDesk] = {196, 204, 212};
  palette[kFloor] = {150, 160, 172};

  std::vector<GifFrame> gif;
  for (int t = 0; t < ticks; ++t) {
    const FrameRect& r = rects[static_cast<std::size_t>(frames[static_cast<std::size_t>(t)].frame - 1)];
    const IndexedImage cell = Cut(sheet, r);
    IndexedImage canvas(w, h, kDesk);
    for (int x = 0; x < w; ++x) {
      for (int y = groundY * kZoom; y < h; ++y) canvas.Set(x, y, kFloor);
    }
    const int left = kMargin + xs[static_cast<std::size_t>(t)];
    // Frames are aligned by their bottom edge, so a shorter frame keeps its feet on the ground
    // line while y is 0.
    const int top = groundY - r.height + ys[static_cast<std::size_t>(t)];
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x) {
        const std::uint8_t c = cell.At(x, y);
        if (c == kCharKey) continue;
        for (int zy = 0; zy < kZoom; ++zy) {
          for (int zx = 0; zx < kZoom; ++zx) {
            const int cx = (left + x) * kZoom + zx;
            const int cy = (top + y) * kZoom + zy;
            if (canvas.Contains(cx, cy)) canvas.Set(cx, cy, c);
          }
        }
      }
    }
    gif.push_back({canvas, 3});  // one tick is 30 ms
  }
  WriteGif(path, palette, gif);
}

}  // namespace

void WriteDocPictures(const std::string& dir) {
  WritePng(dir + "/contact-sheet.png", ContactSheet());
  for (int kind = 1; kind <= 8; ++kind) WriteKindGif(dir + "/kind-" + std::to_string(kind) + ".gif", kind);
}

}  // namespace artgen
