/*
 * Checks the shot list's Draw pixel by pixel against a slow model of the same picture. The fixture
 * paints a 40 x 30 back buffer and registers two small sprites; a test adds shots, lets Expect
 * compute the wanted canvas, calls Draw and compares the two. Expect begins with the canvas as it
 * stands, so calling it before Draw is what exposes background pixels that Draw wrongly touched.
 * The remaining checks cover the Busy flag, the copy mode left behind, and positions that wrap at
 * 32 bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "EngineFixture.h"
#include "units/ShotList.h"

namespace rupomo {
namespace {

using test::Engine;
using test::Paint;
using test::Pixels;
using test::Solid;

using test::kMax;
using test::kMin;

// TColor holds red in the low byte, so 0x0000FF is red. K acts as the key because it fills the
// top-left pixel of every frame built here.
constexpr TColor K = 0xFF00FF;  // key
constexpr TColor R = 0x0000FF;
constexpr TColor G = 0x00FF00;
constexpr TColor W = 0xFFFFFF;
constexpr TColor B = 0x000000;
constexpr TColor kTintRed = 0x0000FF;

// What one shot must leave on the canvas: the frame's opaque pixels (ANDed
// with the tint, if any) at the wrapped position; key pixels and everything
// outside keep the canvas. A tinted frame is cut to the 300 x 300 scratch.
void ApplyShot(std::vector<TColor>& canvas, std::int32_t canvasWidth, std::int32_t canvasHeight,
               const TBmpRec& frame, std::int32_t x, std::int32_t y, TColor tint) {
  std::int64_t width = frame.Width, height = frame.Height;
  if (tint != 0) {
    width = std::min<std::int64_t>(width, 300);
    height = std::min<std::int64_t>(height, 300);
  }
  for (std::int64_t fy = 0; fy < height; ++fy) {
    for (std::int64_t fx = 0; fx < width; ++fx) {
      // Summed in 64 bits: x = kMax with fx = 1 gives 2147483648, which lies past the canvas,
      // instead of wrapping to the negative end.
      const std::int64_t tx = std::int64_t{x} + fx, ty = std::int64_t{y} + fy;
      if (tx < 0 || ty < 0 || tx >= canvasWidth || ty >= canvasHeight) continue;
      const auto sx = static_cast<std::int32_t>(fx), sy = static_cast<std::int32_t>(fy);
      // The mask decides, not the image colour, so opaque black and opaque white in the image are
      // still written.
      if (frame.Mask->Canvas().Pixel(sx, sy) == W) continue;
      const TColor image = frame.Image->Canvas().Pixel(sx, sy);
      canvas[static_cast<std::size_t>(ty * canvasWidth + tx)] = tint != 0 ? (image & tint) : image;
    }
  }
}

// Adds as unsigned, where overflow wraps instead of being undefined: kMax + 1 gives kMin and kMax
// + kMax gives -2.
std::int32_t Wrapped(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

class DrawTest : public ::testing::Test, public Engine {
 protected:
  DrawTest() {
    // Replaces the background Engine painted; no channel of 0x406080 is zero or full, so a stray
    // AND or OR with black or white shows.
    Solid(Back, 40, 30, 0x406080);
    TBitmap sprite;
    // Key in the corner and inside; black and white that are opaque.
    Paint(sprite, {{K, R, K, G},
                   {B, K, W, R},
                   {R, R, K, K}});
    List.Bmps.Add(sprite);
    TBitmap block;
    Paint(block, {{K, B, G},
                  {B, K, G}});
    List.Bmps.Add(block);
    // Script 1 shows the first bitmap and script 2 the second. Both entries of a script name the
    // same bitmap, so the picture does not depend on the animation step.
    for (std::size_t script = 1; script <= 2; ++script) {
      List.Anms[script].Add(static_cast<std::int32_t>(script), 5);
      List.Anms[script].Add(static_cast<std::int32_t>(script), 5);
    }
  }

  // Replays the shots in the order given, later ones over earlier ones, so callers pass them in
  // list order. The offset is added with 32-bit wrapping before clipping.
  std::vector<TColor> Expect(const std::vector<PShotRec>& shots, std::int32_t dx, std::int32_t dy) {
    std::vector<TColor> canvas = Pixels(Back);
    for (PShotRec shot : shots) {
      if (shot->Alive == 0) continue;
      ApplyShot(canvas, Back.Width(), Back.Height(), *List.Bmps.Items(shot->Anm->Frame),
                Wrapped(shot->X, dx), Wrapped(shot->Y, dy), shot->Color);
    }
    return canvas;
  }
};

TEST_F(DrawTest, BusyListIsSkippedUntouched) {
  List.Add(1, 0, 5, 5);
  const std::vector<TColor> before = Pixels(Back);
  // A Draw that runs leaves SRCCOPY, so finding SRCAND afterwards proves that it returned before
  // touching the canvas state.
  Back.Canvas().CopyMode = SRCAND;
  List.Busy = 1;
  List.Draw(0, 0);
  EXPECT_EQ(Pixels(Back), before);
  EXPECT_EQ(Back.Canvas().CopyMode, SRCAND);
  EXPECT_EQ(List.Busy, 1);  // skipped, not ended: Draw never takes the flag
}

TEST_F(DrawTest, EmptyListDrawsNothingAndLeavesSrcCopy) {
  const std::vector<TColor> before = Pixels(Back);
  // Starts from another mode so that the reset to SRCCOPY is visible even with no shot to draw.
  Back.Canvas().CopyMode = SRCPAINT;
  List.Draw(3, 3);
  EXPECT_EQ(Pixels(Back), before);
  EXPECT_EQ(Back.Canvas().CopyMode, SRCCOPY);
  EXPECT_EQ(List.Busy, 0);
}

TEST_F(DrawTest, MaskKeepsKeyPixelsAndDrawsBlackAsOpaque) {
  const PShotRec shot = List.Add(1, 0, 2, 1);
  const std::vector<TColor> before = Pixels(Back);
  List.Draw(0, 0);
  EXPECT_EQ(Back.Canvas().CopyMode, SRCCOPY);
  const TColor bg = 0x406080;
  // Written out by hand, independent of ApplyShot: the background stands wherever the sprite holds
  // K.
  const std::vector<std::vector<TColor>> expected = {{bg, R, bg, G}, {B, bg, W, R}, {R, R, bg, bg}};
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(Back.Canvas().Pixel(2 + x, 1 + y), expected[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
          << x << "," << y;
    }
  }
  // Expect starts from the already drawn canvas here; replaying the same shot writes the same
  // pixels, so equality still holds.
  EXPECT_EQ(Pixels(Back), Expect({shot}, 0, 0));
  EXPECT_NE(Pixels(Back), before);
}

TEST_F(DrawTest, RedTintKeepsOnlyTheRedComponent) {
  const PShotRec shot = List.Add(1, 0, 0, 0);
  shot->Color = kTintRed;
  List.Draw(0, 0);
  const TColor bg = 0x406080;
  // Each opaque pixel is ANDed with 0x0000FF: white becomes red, green becomes black, and that
  // black is drawn rather than taken for the key.
  const std::vector<std::vector<TColor>> expected = {{bg, R, bg, B}, {B, bg, R, R}, {R, R, bg, bg}};
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(Back.Canvas().Pixel(x, y), expected[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
          << x << "," << y;
    }
  }
  EXPECT_EQ(Back.Canvas().CopyMode, SRCCOPY);
}

TEST_F(DrawTest, HigherIndexLiesOnTopAndBackgroundShowsThroughBoth) {
  // The low sprite covers x 4 to 7 and the high one x 6 to 8, so they share columns 6 and 7 of
  // rows 4 and 5, where the four pixel checks look.
  const PShotRec low = List.Add(1, 0, 4, 4);
  const PShotRec high = List.Add(2, 0, 6, 4);
  const PShotRec dead = List.Add(2, 0, 4, 4);
  dead->Alive = 0;
  const std::vector<TColor> expected = Expect({low, high, dead}, 0, 0);
  List.Draw(0, 0);
  EXPECT_EQ(Pixels(Back), expected);
  EXPECT_EQ(Back.Canvas().Pixel(6, 4), 0x406080u);  // key in both frames
  EXPECT_EQ(Back.Canvas().Pixel(7, 5), R);          // key in high, red in low
  EXPECT_EQ(Back.Canvas().Pixel(7, 4), B);          // high's black over low's green
  EXPECT_EQ(Back.Canvas().Pixel(6, 5), B);          // high's black over low's white
}

TEST_F(DrawTest, DeadShotIsNotDrawn) {
  List.Add(1, 0, 1, 1)->Alive = 0;
  const std::vector<TColor> before = Pixels(Back);
  List.Draw(0, 0);
  EXPECT_EQ(Pixels(Back), before);
}

struct Placement {
  std::int32_t X, Y, XOffset, YOffset;
};
std::ostream& operator<<(std::ostream& out, const Placement& p) {
  return out << "at " << p.X << "," << p.Y << " offset " << p.XOffset << "," << p.YOffset;
}

class DrawClipped : public DrawTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(DrawClipped, MatchesTheReferenceAtEveryEdge) {
  const Placement& p = GetParam();
  for (TColor tint : {TColor{0}, kTintRed, TColor{0x00FFFF}}) {
    Solid(Back, 40, 30, 0x406080);
    const PShotRec shot = List.Add(1, 0, p.X, p.Y);
    shot->Color = tint;
    // Swapping the coordinates tests a second edge with each placement: 40,5 lies right of the
    // canvas and 5,40 below it.
    const PShotRec other = List.Add(2, 0, p.Y, p.X);
    const std::vector<TColor> expected = Expect({shot, other}, p.XOffset, p.YOffset);
    List.Draw(p.XOffset, p.YOffset);
    EXPECT_EQ(Pixels(Back), expected) << "tint " << std::hex << tint;
    // Dead shots are not drawn, which keeps this pair out of the next tint's picture; Expect is
    // told only about the new pair.
    shot->Alive = 0;
    other->Alive = 0;
    List.Pack();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, DrawClipped,
    ::testing::Values(Placement{0, 0, 0, 0}, Placement{-2, -1, 0, 0}, Placement{-3, 0, 0, 0},
                      Placement{-4, 0, 0, 0}, Placement{37, 27, 0, 0}, Placement{38, 28, 0, 0},
                      Placement{39, 29, 0, 0}, Placement{40, 5, 0, 0}, Placement{5, 30, 0, 0},
                      Placement{10, 10, -12, -11}, Placement{10, 10, 28, 19}, Placement{-5, -5, 6, 6},
                      Placement{kMax, kMax, 0, 0}, Placement{kMin, kMin, 0, 0}, Placement{kMax - 1, 2, 0, 0},
                      // Position plus offset wraps around at 32 bits.
                      Placement{kMax, 3, kMax, 0}, Placement{kMin, 3, kMin, 2}, Placement{kMax, 5, 1, 0}));

TEST_F(DrawTest, TintedFrameLargerThanTheScratchIsCutToIt) {
  // The canvas must hold the whole 320 x 310 frame at 10,20, so that only the scratch size can cut
  // it.
  Solid(Back, 400, 400, 0x406080);
  TBitmap big;
  Solid(big, 320, 310, 0x3050FF);
  big.Canvas().SetPixel(0, 0, K);
  List.Bmps.Add(big);  // entry 3
  List.Anms[3].Add(3, 5);
  List.Anms[3].Add(3, 5);
  const PShotRec shot = List.Add(3, 0, 10, 20);
  // A white tint changes no colour but still takes the tinted path, which is the one limited to
  // 300 x 300.
  shot->Color = 0xFFFFFF;
  const std::vector<TColor> expected = Expect({shot}, 0, 0);
  List.Draw(0, 0);
  EXPECT_EQ(Pixels(Back), expected);
  EXPECT_EQ(Back.Canvas().Pixel(10 + 299, 20 + 299), 0x3050FFu);
  EXPECT_EQ(Back.Canvas().Pixel(10 + 300, 20), 0x406080u);
  EXPECT_EQ(Back.Canvas().Pixel(10, 20 + 300), 0x406080u);

  // Near the end of the int32 range the rectangle must not overflow.
  shot->X = kMax - 100;
  // With Y at 2147483646, adding the height would pass the int32 range. The shot lies off the
  // canvas, so the earlier picture must remain.
  shot->Y = kMax - 1;
  List.Draw(0, 0);
  EXPECT_EQ(Pixels(Back), expected);
}

TEST_F(DrawTest, OffsetsMoveEveryShot) {
  const PShotRec a = List.Add(1, 0, 10, 10);
  const PShotRec b = List.Add(2, 0, 20, 5);
  const std::vector<TColor> expected = Expect({a, b}, -7, 3);
  List.Draw(-7, 3);
  EXPECT_EQ(Pixels(Back), expected);
  // The first shot moves from 10,10 to 3,13, and the sprite's second pixel is red.
  EXPECT_EQ(Back.Canvas().Pixel(3 + 1, 13), R);
}

}  // namespace
}  // namespace rupomo
