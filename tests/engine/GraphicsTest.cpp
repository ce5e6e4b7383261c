/*
 * Tests the bitmap and canvas classes: pixel order, clipped transfers in three copy modes, damage
 * records, masked drawing, rectangle merging and BMP loading. The transfer tests fill bitmaps with
 * distinct colours, let a slow per-pixel model compute the result from the untouched canvas, then
 * run the real operation and compare snapshots. Damage tests switch tracking on just before the
 * operation under test and empty the record with TakeDamage. The randomised tests check properties
 * such as coverage and bounded extra area instead of fixed results. The BMP tests build a file in
 * memory, and the rejection tests then spoil it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <tuple>
#include <vector>

#include "BmpFiles.h"
#include "EngineFixture.h"
#include "core/Random.h"
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"

namespace rupomo {
namespace {

using test::kMax;
using test::kMin;

// Every pixel gets its own colour, so a misplaced pixel shows.
void FillPattern(TBitmap& bmp, TColor base) {
  for (std::int32_t y = 0; y < bmp.Height(); ++y) {
    for (std::int32_t x = 0; x < bmp.Width(); ++x) {
      // The values stay distinct only while a bitmap is at most 16 pixels wide; pixel (3, 2) gets
      // base + 35.
      bmp.Canvas().SetPixel(x, y, base + static_cast<TColor>(y * 16 + x));
    }
  }
}

// Lists the pixels row by row from the top, so pixel (x, y) sits at y * Width + x. The tests that
// index into a snapshot depend on this order.
std::vector<TColor> Snapshot(const TBitmap& bmp) {
  std::vector<TColor> out;
  for (std::int32_t y = 0; y < bmp.Height(); ++y) {
    for (std::int32_t x = 0; x < bmp.Width(); ++x) out.push_back(bmp.Canvas().Pixel(x, y));
  }
  return out;
}

// Any mode other than SRCAND and SRCPAINT counts as a plain copy.
TColor Combine(std::uint32_t mode, TColor dest, TColor source) {
  if (mode == SRCAND) return dest & source;
  if (mode == SRCPAINT) return dest | source;
  return source;
}

// The obvious per-pixel transfer, in 64-bit coordinates: every destination
// pixel looks up where its source pixel would be. The row-wise
// implementation must match it.
std::vector<TColor> ReferenceTransfer(const TBitmap& dest, const TBitmap& source, std::int64_t dx,
                                      std::int64_t dy, std::int64_t sx, std::int64_t sy, std::int64_t w,
                                      std::int64_t h, std::uint32_t mode) {
  // Works on a copy and leaves dest alone, so it has to be called before the real operation
  // changes the canvas.
  std::vector<TColor> out = Snapshot(dest);
  for (std::int64_t ty = 0; ty < dest.Height(); ++ty) {
    for (std::int64_t tx = 0; tx < dest.Width(); ++tx) {
      // x and y count from the corner of the transferred rectangle. The loops run over the
      // destination only, so an extent of billions of pixels costs nothing.
      const std::int64_t x = tx - dx, y = ty - dy;
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      const std::int64_t fx = sx + x, fy = sy + y;
      // A pixel whose source lies outside the source bitmap keeps its old value. With dx = 2 and
      // sx = -2, column 2 would read source column -2 and is skipped; column 4 reads column 0 and
      // is the first one written.
      if (fx < 0 || fy < 0 || fx >= source.Width() || fy >= source.Height()) continue;
      TColor& pixel = out[static_cast<std::size_t>(ty * dest.Width() + tx)];
      pixel = Combine(mode, pixel,
                      source.Canvas().Pixel(static_cast<std::int32_t>(fx), static_cast<std::int32_t>(fy)));
    }
  }
  return out;
}

// TColor keeps red in the low byte while the stored pixel keeps blue there, so the outer two bytes
// trade places on the way in and again on the way out: 0x123456 is stored as 0x563412.
TEST(Colour, PixelIsStoredAsRgbAndReadBackAsBgr) {
  TBitmap bmp(2, 1);
  bmp.Canvas().SetPixel(0, 0, 0x0000FF);  // red in TColor order
  bmp.Canvas().SetPixel(1, 0, 0x123456);
  EXPECT_EQ(bmp.Pixels().Bits[0], 0x00FF0000u);
  EXPECT_EQ(bmp.Pixels().Bits[1], 0x00563412u);
  EXPECT_EQ(bmp.Canvas().Pixel(0, 0), 0x0000FFu);
  EXPECT_EQ(bmp.Canvas().Pixel(1, 0), 0x123456u);
}

TEST(Colour, OutsideReadsBlackAndWritesNothing) {
  TBitmap bmp(2, 2);
  // White everywhere inside, so a black answer for an outside position cannot have come from a
  // neighbouring pixel.
  bmp.Canvas().Brush.Color = clWhite;
  bmp.Canvas().FillRect(Rect(0, 0, 2, 2));
  const std::vector<TColor> before = Snapshot(bmp);
  // Each axis needs its own bounds check: in rows of two pixels, (2, 0) computed as y * 2 + x
  // would land on pixel (0, 1).
  for (auto [x, y] : std::vector<std::pair<std::int32_t, std::int32_t>>{{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {kMin, kMax}}) {
    EXPECT_EQ(bmp.Canvas().Pixel(x, y), clBlack);
    bmp.Canvas().SetPixel(x, y, 0x123456);
  }
  EXPECT_EQ(Snapshot(bmp), before);
}

struct ModeCase {
  std::uint32_t Mode;
  TColor Expected;
};

class CopyModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CopyModes, CombineSourceWithDestination) {
  TBitmap dest(1, 1), source(1, 1);
  dest.Canvas().SetPixel(0, 0, 0x0F0F33);
  source.Canvas().SetPixel(0, 0, 0x00FF11);
  dest.Canvas().CopyMode = GetParam().Mode;
  dest.Canvas().Draw(0, 0, source);
  EXPECT_EQ(dest.Canvas().Pixel(0, 0), GetParam().Expected);
}

// Byte by byte for 0x0F0F33 and 0x00FF11: AND gives 00, 0F, 11 and OR gives 0F, FF, 33.
INSTANTIATE_TEST_SUITE_P(Graphics, CopyModes,
                         ::testing::Values(ModeCase{SRCCOPY, 0x00FF11}, ModeCase{SRCAND, 0x000F11},
                                           ModeCase{SRCPAINT, 0x0FFF33}));

struct ClipCase {
  std::int32_t X, Y;
};
std::ostream& operator<<(std::ostream& out, const ClipCase& c) { return out << "at " << c.X << "," << c.Y; }

class DrawClipping : public ::testing::TestWithParam<ClipCase> {};

// A 5 x 4 sprite drawn anywhere onto an 8 x 6 canvas, in each copy mode.
TEST_P(DrawClipping, MatchesPerPixelReference) {
  for (std::uint32_t mode : {SRCCOPY, SRCAND, SRCPAINT}) {
    TBitmap canvas(8, 6), sprite(5, 4);
    // The two bases share no bits in their upper bytes, so each mode leaves its own mark there:
    // 0x2005 for a copy, 0x0000 for AND and 0x3035 for OR.
    FillPattern(canvas, 0x103000);
    FillPattern(sprite, 0x200500);
    const auto expected =
        ReferenceTransfer(canvas, sprite, GetParam().X, GetParam().Y, 0, 0, 5, 4, mode);
    canvas.Canvas().CopyMode = mode;
    canvas.Canvas().Draw(GetParam().X, GetParam().Y, sprite);
    EXPECT_EQ(Snapshot(canvas), expected) << "mode " << std::hex << mode;
  }
}

// The 5-pixel-wide sprite shows one column at x = -4 and none at -5; at 7,5 a single pixel remains
// and at 8,0 none. At kMax - 2, adding the sprite's width would overflow 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Graphics, DrawClipping,
    ::testing::Values(ClipCase{0, 0}, ClipCase{1, 1}, ClipCase{-2, -1}, ClipCase{-4, 0}, ClipCase{-5, 0},
                      ClipCase{5, 3}, ClipCase{7, 5}, ClipCase{8, 0}, ClipCase{0, 6}, ClipCase{3, -3},
                      ClipCase{-1, 4}, ClipCase{kMax, 0}, ClipCase{0, kMax}, ClipCase{kMax - 2, kMax - 2},
                      ClipCase{kMin, 0}, ClipCase{0, kMin}, ClipCase{kMin, kMin}, ClipCase{-100000, 2}));

// Dest and Source are the arguments for CopyRect. The six numbers state by hand which pixels
// should move, so the test does not repeat the size rule it checks; they are 64-bit because kMax -
// kMin is 4294967295.
struct RectCase {
  TRect Dest;
  TRect Source;
  // The transfer the reference performs: dest corner, source corner, size.
  std::int64_t DX, DY, SX, SY, W, H;
};
std::ostream& operator<<(std::ostream& out, const TRect& r) {
  return out << "(" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << ")";
}
std::ostream& operator<<(std::ostream& out, const RectCase& c) { return out << c.Dest << " from " << c.Source; }

class CopyRectClipping : public ::testing::TestWithParam<RectCase> {};

TEST_P(CopyRectClipping, ClipsAgainstBothCanvases) {
  const RectCase& c = GetParam();
  TBitmap canvas(8, 6), source(6, 5);
  FillPattern(canvas, 0x103000);
  FillPattern(source, 0x200500);
  const auto expected = ReferenceTransfer(canvas, source, c.DX, c.DY, c.SX, c.SY, c.W, c.H, SRCCOPY);
  canvas.Canvas().CopyRect(c.Dest, source.Canvas(), c.Source);
  EXPECT_EQ(Snapshot(canvas), expected);
}

// In the row with different sizes, a 2 x 5 destination and a 5 x 3 source give a 2 x 3 transfer.
INSTANTIATE_TEST_SUITE_P(
    Graphics, CopyRectClipping,
    ::testing::Values(
        RectCase{Rect(1, 1, 4, 3), Rect(2, 1, 5, 3), 1, 1, 2, 1, 3, 2},
        // Source partly left of and below its canvas: those pixels stay.
        RectCase{Rect(2, 2, 6, 6), Rect(-2, 3, 2, 7), 2, 2, -2, 3, 4, 4},
        // Rectangles of different sizes: the smaller extent, no stretching.
        RectCase{Rect(0, 0, 2, 5), Rect(1, 0, 6, 3), 0, 0, 1, 0, 2, 3},
        // Empty and inverted rectangles transfer nothing.
        RectCase{Rect(3, 3, 3, 5), Rect(0, 0, 0, 2), 0, 0, 0, 0, 0, 0},
        RectCase{Rect(4, 4, 1, 1), Rect(4, 4, 1, 1), 0, 0, 0, 0, 0, 0},
        // Extremes: widths computed without overflow.
        RectCase{Rect(kMin, 0, kMax, 6), Rect(kMin, 0, kMax, 5), kMin, 0, kMin, 0, std::int64_t{kMax} - kMin, 5},
        RectCase{Rect(kMax - 1, 0, kMax, 6), Rect(0, 0, 1, 5), kMax - 1, 0, 0, 0, 1, 5},
        RectCase{Rect(-3, -3, 5, 5), Rect(-3, -3, 5, 5), -3, -3, -3, -3, 8, 8}));

TEST(CopyRect, WithinOneCanvasReadsEverySourcePixelBeforeOverwritingIt) {
  struct Shift {
    std::int32_t DX, DY;
  };
  for (std::uint32_t mode : {SRCCOPY, SRCAND, SRCPAINT}) {
    // Every shift leaves the moved 4 x 3 block overlapping its source. Moving right by 2, a plain
    // left-to-right walk would overwrite column 4 before reading it as the source of column 6; the
    // opposite shifts catch the opposite walk.
    for (Shift s : {Shift{2, 0}, Shift{-2, 0}, Shift{0, 2}, Shift{0, -2}, Shift{1, 1}, Shift{-1, -1}}) {
      TBitmap canvas(8, 6), copy(8, 6);
      FillPattern(canvas, 0x31000F);
      // The model needs a source that stays unchanged, whereas the real call below reads and
      // writes the same canvas.
      copy.Canvas().Draw(0, 0, canvas);
      const auto expected = ReferenceTransfer(canvas, copy, 2 + s.DX, 2 + s.DY, 2, 2, 4, 3, mode);
      canvas.Canvas().CopyMode = mode;
      canvas.Canvas().CopyRect(Rect(2 + s.DX, 2 + s.DY, 6 + s.DX, 5 + s.DY), canvas.Canvas(), Rect(2, 2, 6, 5));
      EXPECT_EQ(Snapshot(canvas), expected) << "shift " << s.DX << "," << s.DY << " mode " << std::hex << mode;
    }
  }
}

TEST(FillRect, FillsClippedRectangleWhateverTheCopyMode) {
  for (std::uint32_t mode : {SRCCOPY, SRCAND, SRCPAINT}) {
    TBitmap bmp(4, 3);
    FillPattern(bmp, 0x000100);
    bmp.Canvas().CopyMode = mode;
    // Red would give itself away if the mode were applied: over the pattern value 0x000110, AND
    // would leave 0x000010 and OR 0x0001FF.
    bmp.Canvas().Brush.Color = 0x0000FF;
    // Cut to the 4 x 3 bitmap, this covers columns 0 and 1 of rows 1 and 2. The huge bottom edge
    // must be clipped, not walked.
    bmp.Canvas().FillRect(Rect(-5, 1, 2, kMax));
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 4; ++x) {
        const bool inside = x < 2 && y >= 1;
        EXPECT_EQ(bmp.Canvas().Pixel(x, y), inside ? 0x0000FFu : 0x000100u + static_cast<TColor>(y * 16 + x));
      }
    }
  }
}

// Counts the calls of the virtual Changed hook, through which a derived canvas learns that
// something was drawn.
class CountingCanvas : public TCanvas {
 public:
  int Changes = 0;

 protected:
  void Changed() override { ++Changes; }
};

TEST(Canvas, ChangedRunsAfterEveryDrawingOperation) {
  TBitmap back(4, 4), sprite(2, 2);
  CountingCanvas canvas;
  // Both canvases now work on the same pixels, so what is drawn through this one can be read back
  // through the bitmap's own.
  canvas.Attach(back.Pixels());
  canvas.Brush.Color = 0x00FF00;
  canvas.FillRect(Rect(0, 0, 4, 4));
  EXPECT_EQ(canvas.Changes, 1);
  canvas.Draw(1, 1, sprite);
  canvas.CopyRect(Rect(0, 0, 1, 1), sprite.Canvas(), Rect(0, 0, 1, 1));
  canvas.SetPixel(3, 3, 0x010203);
  EXPECT_EQ(canvas.Changes, 4);
  EXPECT_EQ(back.Canvas().Pixel(3, 3), 0x010203u);
  // A new bitmap is black, so the untouched sprite has replaced the green fill here.
  EXPECT_EQ(back.Canvas().Pixel(1, 1), clBlack);
}

// What an operation wrote, as the damage record names it: its destination
// cut to the canvas, and nothing for an operation that wrote nothing.
TEST(Damage, EachOperationRecordsTheRectangleItWroteAfterClipping) {
  // Operation receives an empty-record canvas of 8 x 6 and a patterned 5 x 4 sprite; Expected
  // lists the rectangles in the order they were written.
  struct Case {
    const char* What;
    std::function<void(TCanvas&, const TBitmap&)> Operation;
    std::vector<TRect> Expected;
  };
  // Worked through for the copy from partly outside: of source columns -2 to 1 and rows 3 to 6,
  // only columns 0 and 1 of row 3 exist in the sprite. Shifted by the destination corner they
  // become columns 4 and 5 of row 2, hence (4,2,6,3).
  const Case cases[] = {
      {"draw inside", [](TCanvas& c, const TBitmap& s) { c.Draw(1, 1, s); }, {Rect(1, 1, 6, 5)}},
      {"draw over the top-left corner", [](TCanvas& c, const TBitmap& s) { c.Draw(-2, -1, s); }, {Rect(0, 0, 3, 3)}},
      {"draw over the bottom-right corner", [](TCanvas& c, const TBitmap& s) { c.Draw(7, 5, s); }, {Rect(7, 5, 8, 6)}},
      {"draw beside the canvas", [](TCanvas& c, const TBitmap& s) { c.Draw(8, 0, s); }, {}},
      {"draw far away", [](TCanvas& c, const TBitmap& s) { c.Draw(kMax, kMin, s); }, {}},
      // A mask ANDed onto black changes no pixel (see below for one that does).
      {"masked draw that changes nothing", [](TCanvas& c, const TBitmap& s) { c.CopyMode = SRCAND; c.Draw(4, -2, s); }, {}},
      // Source pixels outside the source are not transferred.
      {"copy from partly outside the source",
       [](TCanvas& c, const TBitmap& s) { c.CopyRect(Rect(2, 2, 6, 6), s.Canvas(), Rect(-2, 3, 2, 7)); },
       {Rect(4, 2, 6, 3)}},
      {"copy of an empty rectangle",
       [](TCanvas& c, const TBitmap& s) { c.CopyRect(Rect(3, 3, 3, 5), s.Canvas(), Rect(0, 0, 0, 2)); }, {}},
      {"fill", [](TCanvas& c, const TBitmap&) { c.FillRect(Rect(-5, 1, 2, kMax)); }, {Rect(0, 1, 2, 6)}},
      {"inverted fill", [](TCanvas& c, const TBitmap&) { c.FillRect(Rect(4, 4, 1, 1)); }, {}},
      {"pixel", [](TCanvas& c, const TBitmap&) { c.SetPixel(3, 5, 0x123456); }, {Rect(3, 5, 4, 6)}},
      {"pixel outside", [](TCanvas& c, const TBitmap&) { c.SetPixel(-1, 0, 0x123456); }, {}},
      {"two operations, in order",
       [](TCanvas& c, const TBitmap& s) {
         c.Draw(0, 0, s);
         // Black on black is recorded all the same: SetPixel reports the pixel it wrote, whereas a
         // masked draw reports only pixels whose value changed.
         c.SetPixel(7, 0, 0);
       },
       {Rect(0, 0, 5, 4), Rect(7, 0, 8, 1)}},
  };
  for (const Case& c : cases) {
    // New bitmaps for each case, because an operation may leave its copy mode set on the canvas.
    TBitmap canvas(8, 6), sprite(5, 4);
    FillPattern(sprite, 0x200500);
    canvas.Canvas().SetDamageTracking(true);
    c.Operation(canvas.Canvas(), sprite);
    EXPECT_EQ(canvas.Canvas().TakeDamage(), c.Expected) << c.What;
    EXPECT_TRUE(canvas.Canvas().TakeDamage().empty()) << c.What << ": taking empties the record";
  }
}

// A masked transfer records the rectangle around the pixels it changed, not
// its whole destination: a sprite's mask is white and its image black around
// the figure. The pixels are those of a plain AND or OR all the same.
TEST(Damage, AMaskedDrawRecordsTheRectangleAroundThePixelsItChanged) {
  struct Case {
    const char* What;
    std::uint32_t Mode;
    TColor Around;  // the sprite's pixels outside the figure
    TColor Figure;  // the figure's, at (1, 1), (3, 1) and (2, 2) of the 5 x 4 sprite
    TColor Canvas;
    std::int32_t X, Y;
    std::vector<TRect> Expected;
  };
  // The figure's three pixels span columns 1 to 3 and rows 1 to 2 of the sprite; drawn at 2,1 that
  // makes (3,2,6,4). At -2,3 the pixel at (1, 1) falls off the left edge, and the other two land
  // on (1, 4) and (0, 5), giving (0,4,2,6).
  const Case cases[] = {
      {"mask", SRCAND, 0xFFFFFF, 0x000000, 0x808080, 2, 1, {Rect(3, 2, 6, 4)}},
      {"image", SRCPAINT, 0x000000, 0x0000FF, 0x808080, 2, 1, {Rect(3, 2, 6, 4)}},
      {"cut by the canvas's edge", SRCPAINT, 0x000000, 0x0000FF, 0x808080, -2, 3, {Rect(0, 4, 2, 6)}},
      // Only what really changes counts: OR with blue onto blue changes nothing.
      {"figure the colour the canvas already has", SRCPAINT, 0x000000, 0x0000FF, 0x0000FF, 2, 1, {}},
      {"the figure's edge partly the same", SRCAND, 0xFFFFFF, 0x00FF00, 0x00FF00, 2, 1, {}},
  };
  for (const Case& c : cases) {
    TBitmap canvas(8, 6), sprite(5, 4);
    canvas.Canvas().Brush.Color = c.Canvas;
    canvas.Canvas().FillRect(Rect(0, 0, 8, 6));
    sprite.Canvas().Brush.Color = c.Around;
    sprite.Canvas().FillRect(Rect(0, 0, 5, 4));
    for (auto [x, y] : std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}, {3, 1}, {2, 2}})
      sprite.Canvas().SetPixel(x, y, c.Figure);
    // The wanted picture is worked out from the canvas before the draw, one pixel at a time, so a
    // record that is too small cannot hide pixels that were combined wrongly.
    std::vector<TColor> expected = Snapshot(canvas);
    for (std::int32_t y = 0; y < 4; ++y)
      for (std::int32_t x = 0; x < 5; ++x) {
        const std::int32_t cx = c.X + x, cy = c.Y + y;
        if (cx < 0 || cy < 0 || cx >= 8 || cy >= 6) continue;
        TColor& pixel = expected[static_cast<std::size_t>(cy * 8 + cx)];
        pixel = c.Mode == SRCAND ? (pixel & sprite.Canvas().Pixel(x, y)) : (pixel | sprite.Canvas().Pixel(x, y));
      }
    // Switched on only after the background fill, which would otherwise stand in the record as
    // well.
    canvas.Canvas().SetDamageTracking(true);
    canvas.Canvas().CopyMode = c.Mode;
    canvas.Canvas().Draw(c.X, c.Y, sprite);
    EXPECT_EQ(canvas.Canvas().TakeDamage(), c.Expected) << c.What;
    EXPECT_EQ(Snapshot(canvas), expected) << c.What;
  }
}

TEST(Damage, NothingIsRecordedWhileTrackingIsOffAndTurningItOffDropsTheRecord) {
  TBitmap canvas(8, 6), sprite(2, 2);
  // Tracking has not been switched on yet, so this draw must leave no record.
  canvas.Canvas().Draw(1, 1, sprite);
  EXPECT_TRUE(canvas.Canvas().TakeDamage().empty());
  canvas.Canvas().SetDamageTracking(true);
  canvas.Canvas().Draw(1, 1, sprite);
  // The draw above was recorded but not taken. Going off and on again must discard it, or the next
  // TakeDamage would return a rectangle from before the pause.
  canvas.Canvas().SetDamageTracking(false);
  canvas.Canvas().SetDamageTracking(true);
  EXPECT_TRUE(canvas.Canvas().TakeDamage().empty());
}

// The one-pass masked draw against the two passes it stands for: the mask
// drawn with SRCAND, then the picture (ANDed with the tint in a scratch
// bitmap, cut to its size) with SRCPAINT. Pictures of every kind of pixel:
// mask white over a black picture (kept), mask black (copied), mask white
// over a picture that is not black and masks neither white nor black
// (combined), on canvases of every colour, at every edge and past it.
TEST(DrawMasked, LeavesWhatTheMasksAndAndThePicturesOrLeave) {
  // A limit of INT32_MAX leaves the 12 x 9 picture whole. The smaller limits stand for a scratch
  // bitmap that holds only its top-left part.
  struct Case {
    const char* What;
    int OddPixels;  // in 8: how often a pixel is neither plain kind
    TColor Tint;    // 0: none
    std::int32_t LimitWidth, LimitHeight;
  };
  const Case cases[] = {
      {"a sprite as the image list makes it", 0, 0, INT32_MAX, INT32_MAX},
      {"pictures not black where the mask is white, masks of any colour", 3, 0, INT32_MAX, INT32_MAX},
      {"tinted", 0, 0x0000FF, INT32_MAX, INT32_MAX},
      {"tinted, odd pixels, cut to a smaller scratch", 3, 0x30C0FF, 5, 4},
  };
  constexpr std::int32_t kW = 12, kH = 9, kCanvasW = 20, kCanvasH = 14;
  TRandom random;
  // The bound of 2 to the 24th keeps the top byte zero, so every value is a plain colour.
  auto anyColour = [&] { return static_cast<TColor>(random.Random(0x1000000)); };
  for (const Case& c : cases) {
    for (int round = 0; round < 60; ++round) {
      TBitmap mask(kW, kH), image(kW, kH), canvas(kCanvasW, kCanvasH);
      for (std::int32_t y = 0; y < kH; ++y)
        for (std::int32_t x = 0; x < kW; ++x) {
          // An opaque pixel has a black mask and any image colour, a transparent one a white mask
          // and a black image. An odd pixel gets random values in both, so its result depends on
          // the canvas, the mask and the image together.
          const bool opaque = random.Random(2) == 0;
          const bool odd = random.Random(8) < c.OddPixels;
          mask.Canvas().SetPixel(x, y, odd ? anyColour() : opaque ? clBlack : clWhite);
          image.Canvas().SetPixel(x, y, opaque || odd ? anyColour() : clBlack);
        }
      for (std::int32_t y = 0; y < kCanvasH; ++y)
        for (std::int32_t x = 0; x < kCanvasW; ++x) canvas.Canvas().SetPixel(x, y, anyColour());
      // x runs from -18 to 25 for a picture 12 wide on a canvas 20 wide, and y from -13 to 18 for
      // one 9 high on 14 rows, so some rounds miss the canvas on each side.
      const std::int32_t x = random.Random(kCanvasW + 2 * kW) - 3 * kW / 2;
      const std::int32_t y = random.Random(kCanvasH + 2 * kH) - 3 * kH / 2;

      TBitmap expected(kCanvasW, kCanvasH), work(std::min(kW, c.LimitWidth), std::min(kH, c.LimitHeight));
      expected.Canvas().Draw(0, 0, canvas);
      const TRect part = Rect(0, 0, work.Width(), work.Height());
      // First pass: a white mask pixel keeps the canvas and a black one clears it, so the OR in
      // the second pass can put the image colour in unchanged.
      expected.Canvas().CopyMode = SRCAND;
      expected.Canvas().CopyRect(Rect(x, y, x + part.Right, y + part.Bottom), mask.Canvas(), part);
      // ANDing the image onto a fill of the tint colour yields image & tint. Without a tint the
      // fill is white, which lets every colour through.
      work.Canvas().Brush.Color = c.Tint != 0 ? c.Tint : clWhite;
      work.Canvas().FillRect(part);
      work.Canvas().CopyMode = SRCAND;
      work.Canvas().Draw(0, 0, image);
      expected.Canvas().CopyMode = SRCPAINT;
      expected.Canvas().CopyRect(Rect(x, y, x + part.Right, y + part.Bottom), work.Canvas(), part);

      const std::vector<TColor> before = Snapshot(canvas);
      // Has to be built before the mask is blackened below; a picture still reading the mask
      // bitmap would then be opaque everywhere and fail the comparison.
      const TMaskedImage picture(mask, image);
      // A copy: what happens to the bitmaps later does not reach it.
      mask.Canvas().Brush.Color = clBlack;
      mask.Canvas().FillRect(Rect(0, 0, kW, kH));
      canvas.Canvas().SetDamageTracking(true);
      // DrawMasked has to ignore the copy mode and leave it as found; SRCAND would spoil the
      // picture if it were applied.
      canvas.Canvas().CopyMode = SRCAND;
      // The tint is passed in stored pixel order, hence ColorToPixel: the red 0x0000FF becomes
      // 0xFF0000. All ones stands for no tint.
      canvas.Canvas().DrawMasked(x, y, picture, c.Tint != 0 ? ColorToPixel(c.Tint) : 0xFFFFFFFFu, c.LimitWidth,
                                 c.LimitHeight);
      ASSERT_EQ(Snapshot(canvas), Snapshot(expected)) << c.What << ", round " << round << " at " << x << "," << y;
      EXPECT_EQ(canvas.Canvas().CopyMode, SRCAND) << c.What;

      // The record holds every changed pixel, and nothing outside the draw.
      const std::vector<TRect> damage = canvas.Canvas().TakeDamage();
      ASSERT_LE(damage.size(), 1u);
      // When nothing was recorded, the default rectangle stands in, and any changed pixel then
      // fails the containment check below.
      const TRect drawn = damage.empty() ? TRect{} : damage.front();
      // Intersecting with the draw area gives back the same rectangle only if the record lies
      // wholly inside that area.
      EXPECT_EQ(IntersectRect(drawn, Rect(x, y, x + part.Right, y + part.Bottom)), drawn) << c.What;
      const std::vector<TColor> after = Snapshot(canvas);
      for (std::int32_t py = 0; py < kCanvasH; ++py)
        for (std::int32_t px = 0; px < kCanvasW; ++px) {
          const auto at = static_cast<std::size_t>(py * kCanvasW + px);
          if (after[at] == before[at]) continue;
          EXPECT_EQ(IntersectRect(drawn, Rect(px, py, px + 1, py + 1)), Rect(px, py, px + 1, py + 1))
              << c.What << ", round " << round << ": " << px << "," << py << " changed outside the record";
        }
    }
  }
}

// Overlaps count once for each rectangle, so this measures the work of copying the list, not the
// area it covers.
std::int64_t TotalArea(const std::vector<TRect>& rects) {
  std::int64_t total = 0;
  for (const TRect& r : rects) total += Area(r);
  return total;
}

TEST(MergeRects, JoinsRepeatsNeighboursAndNestedOnesAndKeepsDistantOnesApart) {
  struct Case {
    const char* What;
    std::vector<TRect> In;
    std::vector<TRect> Out;
  };
  // Two rectangles are joined when their bounding box is at most 512 pixels larger than their
  // areas together. The moved sprite has a box of 2600 against 4608, so it joins; the diagonal
  // pair needs 9216 against 4608 + 512 = 5120 and stays apart.
  const Case cases[] = {
      {"a repeat", {Rect(2, 2, 50, 50), Rect(2, 2, 50, 50)}, {Rect(2, 2, 50, 50)}},
      {"a nested one", {Rect(0, 0, 40, 40), Rect(10, 10, 20, 20)}, {Rect(0, 0, 40, 40)}},
      {"a sprite that moved a little", {Rect(0, 0, 48, 48), Rect(4, 2, 52, 50)}, {Rect(0, 0, 52, 50)}},
      {"side by side", {Rect(0, 0, 16, 16), Rect(16, 0, 32, 16)}, {Rect(0, 0, 32, 16)}},
      {"far apart", {Rect(0, 0, 16, 16), Rect(100, 100, 116, 116)}, {Rect(0, 0, 16, 16), Rect(100, 100, 116, 116)}},
      {"diagonal neighbours with a large gap", {Rect(0, 0, 48, 48), Rect(48, 48, 96, 96)},
       {Rect(0, 0, 48, 48), Rect(48, 48, 96, 96)}},
      {"empty ones", {Rect(5, 5, 5, 9), Rect(3, 3, 1, 1)}, {}},
  };
  for (const Case& c : cases) {
    std::vector<TRect> out = MergeRects(c.In, 512);
    std::vector<TRect> expected = c.Out;
    // Sorting both lists keeps the test independent of the order in which MergeRects returns its
    // results.
    auto order = [](const TRect& a, const TRect& b) { return a.Left != b.Left ? a.Left < b.Left : a.Top < b.Top; };
    std::sort(out.begin(), out.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    EXPECT_EQ(out, expected) << c.What;
  }
}

// Sprites scattered over a small screen: the result covers every pixel of
// the input, each join adds at most the slack, and no two results would be
// worth joining.
TEST(MergeRects, CoversEveryInputPixelWithBoundedWaste) {
  constexpr std::int32_t kWidth = 200, kHeight = 150;
  constexpr std::int64_t kSlack = 512;
  TRandom random;
  for (int round = 0; round < 200; ++round) {
    std::vector<TRect> in;
    const int count = 1 + random.Random(40);
    for (int i = 0; i < count; ++i) {
      // Half the sprites are 16 pixels square, the others 48 to 64; the position is drawn so that
      // the whole square stays on the screen.
      const std::int32_t size = random.Random(2) == 0 ? 16 : 48 + random.Random(17);
      const std::int32_t x = random.Random(kWidth - size), y = random.Random(kHeight - size);
      in.push_back(Rect(x, y, x + size, y + size));
      if (random.Random(3) == 0) in.push_back(in.back());  // a mask and its image
    }
    const std::vector<TRect> out = MergeRects(in, kSlack);

    // Both lists are painted into one flag per pixel, so overlaps and the way the area is divided
    // among rectangles play no part in the coverage check.
    std::vector<int> inside(kWidth * kHeight, 0), covered(kWidth * kHeight, 0);
    for (const TRect& r : in)
      for (std::int32_t y = r.Top; y < r.Bottom; ++y)
        for (std::int32_t x = r.Left; x < r.Right; ++x) inside[static_cast<std::size_t>(y * kWidth + x)] = 1;
    for (const TRect& r : out)
      for (std::int32_t y = r.Top; y < r.Bottom; ++y)
        for (std::int32_t x = r.Left; x < r.Right; ++x) covered[static_cast<std::size_t>(y * kWidth + x)] = 1;
    // Only input pixels missing from the result fail; extra covered pixels are allowed here and
    // limited below.
    for (std::size_t i = 0; i < inside.size(); ++i) ASSERT_LE(inside[i], covered[i]) << "round " << round;

    // Repeats are removed first, because their doubled area would loosen the limit.
    std::vector<TRect> distinct = in;
    std::sort(distinct.begin(), distinct.end(), [](const TRect& a, const TRect& b) {
      return std::tie(a.Left, a.Top, a.Right, a.Bottom) < std::tie(b.Left, b.Top, b.Right, b.Bottom);
    });
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // n rectangles need at most n - 1 joins, each adding up to 512 pixels: ten distinct ones allow
    // 4608 extra.
    EXPECT_LE(TotalArea(out), TotalArea(distinct) + (static_cast<std::int64_t>(distinct.size()) - 1) * kSlack);
    // The strict comparison is the exact opposite of the join condition, so a result holding a
    // pair that could still be joined fails.
    for (std::size_t i = 0; i < out.size(); ++i)
      for (std::size_t j = i + 1; j < out.size(); ++j)
        EXPECT_GT(Area(UnionRect(out[i], out[j])), Area(out[i]) + Area(out[j]) + kSlack);
  }
}

TEST(Bitmap, ResizeKeepsSharedPartAndBlackensTheRest) {
  TBitmap bmp(3, 2);
  FillPattern(bmp, 0x050000);
  // The width grows and the height shrinks, so one bitmap shows both effects: old columns 0 to 2
  // of row 0 survive and the new column 3 is black.
  bmp.SetWidth(4);
  bmp.SetHeight(1);
  ASSERT_EQ(bmp.Width(), 4);
  ASSERT_EQ(bmp.Height(), 1);
  EXPECT_EQ(bmp.Canvas().Width(), 4);
  EXPECT_EQ(bmp.Canvas().Pixel(2, 0), 0x050002u);
  EXPECT_EQ(bmp.Canvas().Pixel(3, 0), clBlack);
  // A negative size is treated as zero, which yields an empty bitmap and no exception.
  bmp.SetSize(-3, 5);
  EXPECT_EQ(bmp.Width(), 0);
  TBitmap other(2, 2);
  other.Canvas().Draw(0, 0, bmp);  // an empty bitmap draws nothing
  EXPECT_EQ(Snapshot(other), std::vector<TColor>(4, clBlack));
}

// --- BMP files ---------------------------------------------------------------

using testing::BmpLayout;
using testing::MakeBmp;

TEST(LoadFromBmp, EightBitPaletteBottomUp) {
  BmpLayout layout;
  layout.Width = 3;
  layout.Height = 2;
  layout.BitCount = 8;
  layout.Palette = {0xFF00FF, 0x102030, 0x000000};
  // Indices are listed with the top row first. A positive height means the file stores its rows
  // bottom up, so a loader that forgot to turn them over would put index 2 at the top left.
  layout.Pixels = {0, 1, 2, 2, 1, 0};
  TBitmap bmp;
  bmp.LoadFromBmp(MakeBmp(layout));
  ASSERT_EQ(bmp.Width(), 3);
  ASSERT_EQ(bmp.Height(), 2);
  EXPECT_EQ(bmp.Pixels().Bits[0], 0xFF00FFu);
  // The palette entry is in stored pixel order while Pixel answers in TColor order, so it must be
  // converted before comparing.
  EXPECT_EQ(bmp.Canvas().Pixel(1, 0), PixelToColor(0x102030));
  EXPECT_EQ(bmp.Canvas().Pixel(2, 0), clBlack);
  EXPECT_EQ(bmp.Canvas().Pixel(0, 1), clBlack);
  EXPECT_EQ(bmp.Pixels().Bits[5], 0xFF00FFu);
}

TEST(LoadFromBmp, TrueColourDepthsAndBothRowOrders) {
  const std::vector<std::uint32_t> pixels = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203};
  for (std::uint16_t bits : {std::uint16_t{24}, std::uint16_t{32}}) {
    // A negative height marks rows stored from the top down. Either way the bitmap must come out
    // with Height 2 and the same pixels.
    for (std::int32_t height : {2, -2}) {
      BmpLayout layout;
      layout.Width = 3;  // 24-bit rows of 9 bytes need padding
      layout.Height = height;
      layout.BitCount = bits;
      layout.Pixels = pixels;
      TBitmap bmp;
      bmp.LoadFromBmp(MakeBmp(layout));
      ASSERT_EQ(bmp.Height(), 2);
      const platform::PixelBuffer buffer = bmp.Pixels();
      // Reading six values in a row also shows that the file's row padding was not carried into
      // the bitmap.
      EXPECT_EQ(std::vector<std::uint32_t>(buffer.Bits, buffer.Bits + 6), pixels)
          << bits << " bits, height " << height;
    }
  }
}

// Name becomes part of the test's name, so it must be unique and hold only letters and digits.
// Break is a plain function pointer, so the lambdas cannot capture anything.
struct BadFile {
  const char* Name;
  void (*Break)(std::vector<std::uint8_t>& bytes);
};

class MalformedBmp : public ::testing::TestWithParam<BadFile> {};

// Valid 8-bit, 4 x 2 file with a 2-entry palette: 14 + 40 + 8 header
// bytes, then two 4-byte rows.
std::vector<std::uint8_t> SmallEightBit() {
  BmpLayout layout;
  layout.Width = 4;
  layout.Height = 2;
  layout.BitCount = 8;
  layout.Palette = {0x000000, 0xFFFFFF};
  layout.Pixels = {0, 1, 1, 0, 1, 0, 0, 1};
  return MakeBmp(layout);
}

TEST_P(MalformedBmp, IsRejectedAndLeavesTheBitmapAlone) {
  std::vector<std::uint8_t> bytes = SmallEightBit();
  GetParam().Break(bytes);
  // The target already holds a picture, so a loader that resized it or wrote pixels before finding
  // the error would be caught.
  TBitmap bmp(2, 1);
  bmp.Canvas().SetPixel(1, 0, 0x123456);
  EXPECT_THROW(bmp.LoadFromBmp(bytes), EInvalidGraphic);
  EXPECT_EQ(bmp.Width(), 2);
  EXPECT_EQ(bmp.Height(), 1);
  EXPECT_EQ(bmp.Canvas().Pixel(1, 0), 0x123456u);
}

using testing::PutU16;
using testing::PutU32;

// The patches use fixed byte positions: 10 pixel offset, 14 info header size, 18 width, 22 height,
// 26 planes, 28 bit count, 30 compression, 46 palette count, 62 first pixel. Cutting at 58 leaves
// one of two palette entries; three entries would end at 66, past the pixels' start. The height
// 0x80000000 has no positive counterpart in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Graphics, MalformedBmp,
    ::testing::Values(
        BadFile{"Empty", [](std::vector<std::uint8_t>& b) { b.clear(); }},
        BadFile{"FileHeaderOnly", [](std::vector<std::uint8_t>& b) { b.resize(14); }},
        BadFile{"InfoHeaderCut", [](std::vector<std::uint8_t>& b) { b.resize(40); }},
        BadFile{"PaletteCut", [](std::vector<std::uint8_t>& b) { b.resize(58); }},
        BadFile{"PixelsCutByOneByte", [](std::vector<std::uint8_t>& b) { b.pop_back(); }},
        BadFile{"Signature", [](std::vector<std::uint8_t>& b) { b[1] = 'A'; }},
        BadFile{"InfoSizeUnknown", [](std::vector<std::uint8_t>& b) { PutU32(b, 14, 41); }},
        BadFile{"CoreHeader", [](std::vector<std::uint8_t>& b) { PutU32(b, 14, 12); }},
        BadFile{"Planes", [](std::vector<std::uint8_t>& b) { PutU16(b, 26, 2); }},
        BadFile{"FourBits", [](std::vector<std::uint8_t>& b) { PutU16(b, 28, 4); }},
        BadFile{"SixteenBits", [](std::vector<std::uint8_t>& b) { PutU16(b, 28, 16); }},
        BadFile{"Rle8", [](std::vector<std::uint8_t>& b) { PutU32(b, 30, 1); }},
        BadFile{"BitfieldsOnEightBits", [](std::vector<std::uint8_t>& b) { PutU32(b, 30, 3); }},
        BadFile{"ZeroWidth", [](std::vector<std::uint8_t>& b) { PutU32(b, 18, 0); }},
        BadFile{"NegativeWidth", [](std::vector<std::uint8_t>& b) { PutU32(b, 18, 0xFFFFFFFCu); }},
        BadFile{"ZeroHeight", [](std::vector<std::uint8_t>& b) { PutU32(b, 22, 0); }},
        BadFile{"MostNegativeHeight", [](std::vector<std::uint8_t>& b) { PutU32(b, 22, 0x80000000u); }},
        BadFile{"HugeSize", [](std::vector<std::uint8_t>& b) {
                  // Each value is a valid positive int32, but their product is not, so a 32-bit
                  // size calculation would wrap.
                  PutU32(b, 18, 0x7FFFFFFFu);
                  PutU32(b, 22, 0x7FFFFFFFu);
                }},
        BadFile{"HugeWidth", [](std::vector<std::uint8_t>& b) { PutU32(b, 18, 0x7FFFFFFFu); }},
        BadFile{"PaletteOver256", [](std::vector<std::uint8_t>& b) { PutU32(b, 46, 257); }},
        BadFile{"PaletteRunsIntoPixels", [](std::vector<std::uint8_t>& b) { PutU32(b, 46, 3); }},
        BadFile{"IndexOutsidePalette", [](std::vector<std::uint8_t>& b) { b[62] = 2; }},
        BadFile{"OffsetPastEnd", [](std::vector<std::uint8_t>& b) { PutU32(b, 10, 0xFFFFFFF0u); }},
        BadFile{"OffsetIntoHeader", [](std::vector<std::uint8_t>& b) { PutU32(b, 10, 20); }}),
    [](const ::testing::TestParamInfo<BadFile>& param) { return std::string(param.param.Name); });

TEST(LoadFromBmp, ThirtyTwoBitsWithStandardBitfields) {
  BmpLayout layout;
  layout.Width = 1;
  layout.Height = 1;
  layout.BitCount = 32;
  layout.Pixels = {0x0A0B0C};
  std::vector<std::uint8_t> bytes = MakeBmp(layout);
  // BI_BITFIELDS after a 40-byte header: the three masks precede the pixels.
  PutU32(bytes, 30, 3);
  // Little-endian values 0x00FF0000, 0x0000FF00 and 0x000000FF for red, green and blue, which is
  // the layout that pixels are stored in anyway.
  const std::vector<std::uint8_t> masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
  bytes.insert(bytes.begin() + 54, masks.begin(), masks.end());
  // The pixels moved back by the 12 mask bytes; with the old offset of 54 the red mask would be
  // read as the first pixel.
  PutU32(bytes, 10, 54 + 12);
  TBitmap bmp;
  bmp.LoadFromBmp(bytes);
  EXPECT_EQ(bmp.Pixels().Bits[0], 0x0A0B0Cu);

  // Overwrites the red mask, now at byte 54, while the rest of the file stays valid, so the mask
  // alone causes the rejection.
  PutU32(bytes, 54, 0x0000F800u);  // 5-6-5 style masks are not read
  EXPECT_THROW(bmp.LoadFromBmp(bytes), EInvalidGraphic);
}

}  // namespace
}  // namespace rupomo
