// Checks the two embedded sheets as the saver will cut them: file format,
// key colours, frame layout, and that every figure stands where the
// behaviour switches expect it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EmbeddedAssets.h"

namespace {

struct Colour {
  int r, g, b;
  bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Just enough of a BMP reader for 8-bit, uncompressed, bottom-up files.
struct Bmp {
  std::uint32_t fileSize = 0;
  std::uint32_t pixelOffset = 0;
  std::uint32_t headerSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  int planes = 0;
  int bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;
  std::vector<Colour> palette;
  std::vector<std::uint8_t> pixels;  // top row first

  int At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
  return v;
}

Bmp Parse(const std::vector<std::uint8_t>& b) {
  Bmp bmp;
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return bmp;
  bmp.fileSize = Le(b, 2, 4);
  bmp.pixelOffset = Le(b, 10, 4);
  bmp.headerSize = Le(b, 14, 4);
  bmp.width = static_cast<std::int32_t>(Le(b, 18, 4));
  bmp.height = static_cast<std::int32_t>(Le(b, 22, 4));
  bmp.planes = static_cast<int>(Le(b, 26, 2));
  bmp.bitsPerPixel = static_cast<int>(Le(b, 28, 2));
  bmp.compression = Le(b, 30, 4);
  bmp.coloursUsed = Le(b, 46, 4);
  const std::size_t entries = bmp.coloursUsed == 0 ? 256 : bmp.coloursUsed;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = 14 + bmp.headerSize + 4 * i;
    bmp.palette.push_back({b.at(at + 2), b.at(at + 1), b.at(at)});
  }
  if (bmp.bitsPerPixel != 8 || bmp.width <= 0 || bmp.height <= 0) return bmp;
  const std::size_t stride = (static_cast<std::size_t>(bmp.width) + 3) & ~std::size_t{3};
  for (std::int32_t y = 0; y < bmp.height; ++y) {
    const std::size_t row = bmp.pixelOffset + stride * static_cast<std::size_t>(bmp.height - 1 - y);
    for (std::int32_t x = 0; x < bmp.width; ++x) bmp.pixels.push_back(b.at(row + static_cast<std::size_t>(x)));
  }
  return bmp;
}

struct Rect {
  int x, y, w, h;
};

std::vector<Rect> CharacterFrames() {
  std::vector<Rect> r;
  for (int n = 0; n < 4; ++n) r.push_back({48 * n, 0, 48, 48});
  for (int n = 0; n < 5; ++n) r.push_back({64 * n, 48, 64, 48});
  for (int n = 0; n < 6; ++n) r.push_back({64 * n, 96, 64, 48});
  for (int n = 0; n < 6; ++n) r.push_back({64 * n, 144, 64, 64});
  for (int n = 0; n < 6; ++n) r.push_back({64 * n, 208, 64, 64});
  return r;
}

std::vector<Rect> EffectFrames() {
  std::vector<Rect> r;
  for (int row = 0; row < 3; ++row) {
    for (int k = 0; k < 3; ++k) r.push_back({16 * k, 16 * row, 16, 16});
  }
  return r;
}

constexpr int kCharKey = 13;
constexpr int kEffectKey = 0;
constexpr int kAnchorX = 24;  // the body axis, from a frame's left edge

const Bmp& CharSheet() {
  static const Bmp bmp = Parse(rupomo::assets::EmbeddedBitmap("RUPOMOSAVER"));
  return bmp;
}

const Bmp& EffectSheet() {
  static const Bmp bmp = Parse(rupomo::assets::EmbeddedBitmap("EFFECT"));
  return bmp;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct FormatCase {
  const char* resource;
  const char* file;
  int width;
  int height;
};

class SheetFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SheetFormat, IsEightBitUncompressedBottomUpWithFullPalette) {
  const FormatCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = rupomo::assets::EmbeddedBitmap(c.resource);
  const Bmp bmp = Parse(bytes);
  EXPECT_EQ(bmp.fileSize, bytes.size());
  EXPECT_EQ(bmp.headerSize, 40u);
  EXPECT_EQ(bmp.width, c.width);
  EXPECT_EQ(bmp.height, c.height);  // positive: rows stored bottom-up
  EXPECT_EQ(bmp.planes, 1);
  EXPECT_EQ(bmp.bitsPerPixel, 8);
  EXPECT_EQ(bmp.compression, 0u);  // BI_RGB
  EXPECT_EQ(bmp.palette.size(), 256u);
  EXPECT_EQ(bmp.pixelOffset, 14u + 40u + 256u * 4u);
  EXPECT_EQ(bytes.size(), bmp.pixelOffset + static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
}

TEST_P(SheetFormat, EmbeddedBytesEqualTheCommittedFile) {
  const FormatCase& c = GetParam();
  const std::vector<std::uint8_t> file = ReadFile(std::string(RUPOMO_ASSETS_DIR) + "/" + c.file);
  ASSERT_FALSE(file.empty()) << c.file;
  EXPECT_EQ(rupomo::assets::EmbeddedBitmap(c.resource), file);
}

INSTANTIATE_TEST_SUITE_P(BothSheets, SheetFormat,
                         ::testing::Values(FormatCase{"RUPOMOSAVER", "RupomoSaver.bmp", 384, 272},
                                           FormatCase{"EFFECT", "Effect.bmp", 48, 48}),
                         [](const ::testing::TestParamInfo<FormatCase>& sheet) { return std::string(sheet.param.resource); });

TEST(EmbeddedBitmap, UnknownNamesGiveNothing) {
  EXPECT_TRUE(rupomo::assets::EmbeddedBitmap("").empty());
  EXPECT_TRUE(rupomo::assets::EmbeddedBitmap("rupomosaver").empty());
  EXPECT_TRUE(rupomo::assets::EmbeddedBitmap("ICON").empty());
}

TEST(CharacterSheet, KeyEntryIsTheOnlyEntryWithTheKeyColour) {
  const Bmp& bmp = CharSheet();
  ASSERT_EQ(bmp.palette.size(), 256u);
  const Colour key{0, 96, 64};
  EXPECT_EQ(bmp.palette[kCharKey], key);
  for (std::size_t i = 0; i < bmp.palette.size(); ++i) {
    if (i != kCharKey) {
      EXPECT_FALSE(bmp.palette[i] == key) << "palette entry " << i;
    }
  }
}

TEST(EffectSheet, KeyEntryIsBlack) {
  ASSERT_EQ(EffectSheet().palette.size(), 256u);
  EXPECT_EQ(EffectSheet().palette[kEffectKey], (Colour{0, 0, 0}));
}

struct FrameStats {
  int figurePixels = 0;
  int top = -1;     // first row with a figure pixel
  int bottom = -1;  // last row with a figure pixel
  bool touchesEdge = false;
  int keyHoles = 0;  // key pixels walled in by the figure
};

// Key pixels in a region of key pixels (side by side or one above the other)
// that reaches no edge of the frame: the figure walls them in. The regions
// are found by joining each key pixel with its key neighbours to the left
// and above, in a disjoint-set forest.
int WalledInKeyPixels(const Bmp& bmp, const Rect& r, int key) {
  const auto count = static_cast<std::size_t>(r.w * r.h);
  std::vector<std::size_t> parent(count);
  for (std::size_t i = 0; i < count; ++i) parent[i] = i;
  auto root = [&parent](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  auto isKey = [&](int x, int y) { return bmp.At(r.x + x, r.y + y) == key; };
  auto index = [&r](int x, int y) { return static_cast<std::size_t>(y * r.w + x); };
  for (int y = 0; y < r.h; ++y) {
    for (int x = 0; x < r.w; ++x) {
      if (!isKey(x, y)) continue;
      if (x > 0 && isKey(x - 1, y)) parent[root(index(x, y))] = root(index(x - 1, y));
      if (y > 0 && isKey(x, y - 1)) parent[root(index(x, y))] = root(index(x, y - 1));
    }
  }
  std::vector<bool> reachesEdge(count, false);
  for (int y = 0; y < r.h; ++y) {
    for (int x = 0; x < r.w; ++x) {
      const bool onEdge = x == 0 || y == 0 || x == r.w - 1 || y == r.h - 1;
      if (onEdge && isKey(x, y)) reachesEdge[root(index(x, y))] = true;
    }
  }
  int walledIn = 0;
  for (int y = 0; y < r.h; ++y) {
    for (int x = 0; x < r.w; ++x) walledIn += isKey(x, y) && !reachesEdge[root(index(x, y))];
  }
  return walledIn;
}

// The check itself, on a frame drawn for it: the ring walls in two key
// pixels; the diamond walls in one, as key pixels do not pass through
// corners; the hook by the right edge walls in none.
TEST(HoleCheck, CountsOnlyKeyPixelsTheFigureWallsIn) {
  const char* rows[] = {
      "........",  //
      ".###..#.",  //
      ".#.#..#.",  //
      ".#.#..##",  //
      ".###....",  //
      "..#.....",  //
      ".#.#....",  //
      "..#.....",  //
  };
  Bmp frame;
  frame.width = 8;
  frame.height = 8;
  for (const char* row : rows) {
    for (int x = 0; x < 8; ++x) frame.pixels.push_back(row[x] == '#' ? 1 : 0);
  }
  EXPECT_EQ(WalledInKeyPixels(frame, {0, 0, 8, 8}, 0), 3);
  EXPECT_EQ(WalledInKeyPixels(frame, {0, 0, 5, 5}, 0), 2);  // the ring alone
  EXPECT_EQ(WalledInKeyPixels(frame, {0, 0, 8, 4}, 0), 0);  // the ring cut open by the edge
}

FrameStats Measure(const Bmp& bmp, const Rect& r, int key) {
  FrameStats s;
  for (int y = 0; y < r.h; ++y) {
    for (int x = 0; x < r.w; ++x) {
      if (bmp.At(r.x + x, r.y + y) == key) continue;
      ++s.figurePixels;
      if (s.top < 0) s.top = y;
      s.bottom = y;
      if (x == 0 || y == 0 || x == r.w - 1 || y == r.h - 1) s.touchesEdge = true;
    }
  }
  s.keyHoles = WalledInKeyPixels(bmp, r, key);
  return s;
}

TEST(CharacterSheet, EveryFrameHasTheKeyTopLeftAndAWholeFigure) {
  const std::vector<Rect> frames = CharacterFrames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i + 1));
    const Rect& r = frames[i];
    EXPECT_EQ(CharSheet().At(r.x, r.y), kCharKey);
    const FrameStats s = Measure(CharSheet(), r, kCharKey);
    EXPECT_GE(s.figurePixels, 250);
    EXPECT_FALSE(s.touchesEdge) << "the figure is cut off at the frame's edge";
    EXPECT_EQ(s.keyHoles, 0) << "key-coloured pixels inside the figure would show the desktop";
  }
}

// The saver switches a character between kinds at its top-left corner and
// lines up bottom edges, so every figure stands on the same row counted
// from its frame's bottom edge.
TEST(CharacterSheet, EveryFigureStandsOnTheSameBaseline) {
  const std::vector<Rect> frames = CharacterFrames();
  const int baseline = frames[9].h - 1 - Measure(CharSheet(), frames[9], kCharKey).bottom;  // standing
  EXPECT_EQ(baseline, 1);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FrameStats s = Measure(CharSheet(), frames[i], kCharKey);
    EXPECT_EQ(frames[i].h - 1 - s.bottom, baseline) << "image " << i + 1;
  }
}

// Upright frames keep the head over the body axis, so a switch of kind does
// not make the figure jump sideways.
TEST(CharacterSheet, UprightFiguresKeepTheHeadOverTheAnchor) {
  const std::vector<Rect> frames = CharacterFrames();
  for (const int image : {1, 2, 3, 4, 10, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27}) {
    const Rect& r = frames[static_cast<std::size_t>(image - 1)];
    const FrameStats s = Measure(CharSheet(), r, kCharKey);
    int left = r.w;
    int right = -1;
    for (int y = s.top; y < s.top + 4; ++y) {
      for (int x = 0; x < r.w; ++x) {
        if (CharSheet().At(r.x + x, r.y + y) == kCharKey) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    const double centre = (left + right) / 2.0;
    EXPECT_NEAR(centre, kAnchorX + 1.5, 3.5) << "image " << image;
  }
}

TEST(CharacterSheet, UnusedAreasHoldOnlyTheKey) {
  const Bmp& bmp = CharSheet();
  const Rect unused[] = {{192, 0, 192, 48}, {320, 48, 64, 48}};
  for (const Rect& r : unused) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) ASSERT_EQ(bmp.At(x, y), kCharKey) << x << "," << y;
    }
  }
}

TEST(EffectSheet, EveryFrameHasABlackCornerAndAParticle) {
  const std::vector<Rect> frames = EffectFrames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("effect " + std::to_string(i + 1));
    EXPECT_EQ(EffectSheet().At(frames[i].x, frames[i].y), kEffectKey);
    EXPECT_GE(Measure(EffectSheet(), frames[i], kEffectKey).figurePixels, 12);
  }
}

// The bursts shrink from image 1 to 3, as the effect scripts play them.
TEST(EffectSheet, BurstGetsSmaller) {
  const std::vector<Rect> frames = EffectFrames();
  const int big = Measure(EffectSheet(), frames[0], kEffectKey).figurePixels;
  const int mid = Measure(EffectSheet(), frames[1], kEffectKey).figurePixels;
  const int small = Measure(EffectSheet(), frames[2], kEffectKey).figurePixels;
  EXPECT_GT(big, mid);
  EXPECT_GT(mid, small);
}

}  // namespace
