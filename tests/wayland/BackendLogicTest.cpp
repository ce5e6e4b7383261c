// The Wayland backend's pure parts: where outputs sit in the desktop, how a
// compositor's copy of an output becomes the saver's pixels, what each of a
// surface's two buffers must be given before it is shown, and the damage
// sent with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CapturedPixels.h"
#include "CompactDamage.h"
#include "DamageList.h"
#include "OutputLayout.h"
#include "ShmBuffer.h"
#include "MissedDamage.h"

namespace rupomo::platform {
// Found by argument-dependent lookup, beside the type.
bool operator==(const ScreenRect& a, const ScreenRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}
void PrintTo(const ScreenRect& r, std::ostream* os) {
  *os << "{" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << "}";
}
}  // namespace rupomo::platform

namespace rupomo::platform::wayland {
namespace {


struct LayoutCase {
  const char* Name;
  std::vector<OutputPlacement> Outputs;
  std::vector<ScreenRect> Places;
};

TEST(OutputLayoutTest, PlacesEachOutputAtItsPixelSizeWithoutOverlap) {
  const std::vector<LayoutCase> cases = {
      {"one output at scale 1", {{0, 0, 1280, 720, 1280, 720}}, {{0, 0, 1280, 720}}},
      {"one output at scale 2", {{0, 0, 640, 360, 1280, 720}}, {{0, 0, 1280, 720}}},
      {"scale 1 beside scale 2",
       {{0, 0, 640, 360, 640, 360}, {640, 0, 320, 180, 640, 360}},
       {{0, 0, 640, 360}, {640, 0, 1280, 360}}},
      {"scale 2 left of scale 1: the right one moves over by the extra pixels",
       {{0, 0, 320, 180, 640, 360}, {320, 0, 640, 360, 640, 360}},
       {{0, 0, 640, 360}, {640, 0, 1280, 360}}},
      {"fractional 1.5 above scale 1",
       {{0, 0, 1280, 720, 1920, 1080}, {0, 720, 1920, 1080, 1920, 1080}},
       {{0, 0, 1920, 1080}, {0, 1080, 1920, 2160}}},
      {"negative logical origin, a gap between",
       {{-1000, -50, 500, 400, 500, 400}, {0, 0, 300, 200, 300, 200}},
       {{0, 0, 500, 400}, {1000, 50, 1300, 250}}},
      {"an output with no size yet", {{0, 0, 0, 0, 0, 0}, {0, 0, 100, 100, 100, 100}}, {{}, {0, 0, 100, 100}}},
  };
  for (const LayoutCase& c : cases) {
    const std::vector<ScreenRect> places = PlaceOutputs(c.Outputs);
    EXPECT_EQ(places, c.Places) << c.Name;
    for (std::size_t i = 0; i < places.size(); ++i) {
      for (std::size_t j = i + 1; j < places.size(); ++j) {
        const ScreenRect& a = places[i];
        const ScreenRect& b = places[j];
        const bool overlap = a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
        EXPECT_FALSE(overlap) << c.Name << ": outputs " << i << " and " << j;
      }
    }
  }
}

TEST(OutputLayoutTest, TheUnionLeavesEmptyRectanglesOut) {
  EXPECT_EQ(UnionOf({{}, {10, 20, 30, 40}, {0, 30, 5, 50}}), (ScreenRect{0, 20, 30, 50}));
  EXPECT_EQ(UnionOf({}), ScreenRect{});
}

// A 3 x 2 picture whose pixels are 0x00RRGGBB = 0x0000_00_0n by position:
// n = 1 + x + 3y, written as the compositor would in the given byte order
// with a padded stride, bottom row first when y-inverted.
std::vector<std::uint8_t> Scanout(std::uint32_t format, bool yInvert, std::int32_t stride) {
  const std::int32_t width = 3;
  const std::int32_t height = 2;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride * height), 0xEE);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t rgb = 0x102030u * static_cast<std::uint32_t>(1 + x + 3 * y);
      const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      const bool bgr = format == ShmFormat::Xbgr8888 || format == ShmFormat::Abgr8888;
      const std::uint32_t word = 0xFF000000u | (bgr ? (b << 16) | (g << 8) | r : (r << 16) | (g << 8) | b);
      const std::int32_t row = yInvert ? height - 1 - y : y;
      std::memcpy(&bytes[static_cast<std::size_t>(row * stride + x * 4)], &word, 4);
    }
  }
  return bytes;
}

std::uint32_t At(std::int32_t x, std::int32_t y) { return 0x102030u * static_cast<std::uint32_t>(1 + x + 3 * y); }

TEST(CapturedPixelsTest, EveryByteOrderAndRowOrderGivesTheSamePicture) {
  for (std::uint32_t format : {ShmFormat::Xrgb8888, ShmFormat::Argb8888, ShmFormat::Xbgr8888, ShmFormat::Abgr8888}) {
    for (bool yInvert : {false, true}) {
      const std::vector<std::uint8_t> bytes = Scanout(format, yInvert, 16);
      std::vector<std::uint32_t> out(6, 0xDEADBEEF);
      ConvertCapture(bytes.data(), 3, 2, 16, format, yInvert, 0, PixelBuffer{out.data(), 3, 2, 3});
      for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 3; ++x)
          EXPECT_EQ(out[static_cast<std::size_t>(y * 3 + x)], At(x, y))
              << "format " << std::hex << format << " yInvert " << yInvert << " at " << x << "," << y;
    }
  }
  EXPECT_TRUE(CaptureFormatSupported(ShmFormat::Xbgr8888));
  EXPECT_FALSE(CaptureFormatSupported(0x30335241));  // 'AR30': ten bits a channel
}

TEST(CapturedPixelsTest, TheOutputsRotationIsUndone) {
  // The logical picture L (2 wide, 3 high) scanned out by an output turned a
  // quarter: 3 wide, 2 high. Each case names where L's pixel (x, y) lands,
  // as headless sway 1.7 scans out.
  struct Case {
    std::int32_t Transform;
    std::int32_t (*NativeX)(std::int32_t x, std::int32_t y);
    std::int32_t (*NativeY)(std::int32_t x, std::int32_t y);
  };
  const Case cases[] = {
      {1, [](std::int32_t, std::int32_t y) { return y; }, [](std::int32_t x, std::int32_t) { return 1 - x; }},
      {3, [](std::int32_t, std::int32_t y) { return 2 - y; }, [](std::int32_t x, std::int32_t) { return x; }},
      {5, [](std::int32_t, std::int32_t y) { return y; }, [](std::int32_t x, std::int32_t) { return x; }},
      {7, [](std::int32_t, std::int32_t y) { return 2 - y; }, [](std::int32_t x, std::int32_t) { return 1 - x; }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> native(6);
    for (std::int32_t y = 0; y < 3; ++y)
      for (std::int32_t x = 0; x < 2; ++x)
        native[static_cast<std::size_t>(c.NativeY(x, y) * 3 + c.NativeX(x, y))] = 0x10u * static_cast<std::uint32_t>(1 + x + 2 * y);
    std::int32_t w = 0, h = 0;
    LogicalSize(c.Transform, 3, 2, w, h);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 3);
    std::vector<std::uint32_t> out(6);
    ConvertCapture(reinterpret_cast<const std::uint8_t*>(native.data()), 3, 2, 12, ShmFormat::Xrgb8888, false,
                   c.Transform, PixelBuffer{out.data(), 2, 3, 2});
    for (std::int32_t y = 0; y < 3; ++y)
      for (std::int32_t x = 0; x < 2; ++x)
        EXPECT_EQ(out[static_cast<std::size_t>(y * 2 + x)], 0x10u * static_cast<std::uint32_t>(1 + x + 2 * y))
            << "transform " << c.Transform << " at " << x << "," << y;
  }
}

// Every transform, with the rows stored top-down and bottom-up: where the
// logical picture L (2 wide, 3 high) lands in the scanned-out one, whose
// size the transform's quarter turns decide. The quarter turns are as
// headless sway 1.7 scans out (above); the others flip without turning.
TEST(CapturedPixelsTest, EveryTransformWithEitherRowOrderGivesTheLogicalPicture) {
  constexpr std::int32_t kW = 2;
  constexpr std::int32_t kH = 3;
  struct Landing {
    std::int32_t X;
    std::int32_t Y;
  };
  const std::function<Landing(std::int32_t, std::int32_t)> landings[8] = {
      [](std::int32_t x, std::int32_t y) { return Landing{x, y}; },
      [](std::int32_t x, std::int32_t y) { return Landing{y, kW - 1 - x}; },
      [](std::int32_t x, std::int32_t y) { return Landing{kW - 1 - x, kH - 1 - y}; },
      [](std::int32_t x, std::int32_t y) { return Landing{kH - 1 - y, x}; },
      [](std::int32_t x, std::int32_t y) { return Landing{kW - 1 - x, y}; },
      [](std::int32_t x, std::int32_t y) { return Landing{y, x}; },
      [](std::int32_t x, std::int32_t y) { return Landing{x, kH - 1 - y}; },
      [](std::int32_t x, std::int32_t y) { return Landing{kH - 1 - y, kW - 1 - x}; },
  };
  for (std::int32_t transform = 0; transform < 8; ++transform) {
    const bool turned = (transform & 1) != 0;
    const std::int32_t width = turned ? kH : kW;  // as scanned out
    const std::int32_t height = turned ? kW : kH;
    for (bool yInvert : {false, true}) {
      const std::int32_t stride = width * 4 + 4;  // rows with padding
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride * height), 0xEE);
      for (std::int32_t y = 0; y < kH; ++y)
        for (std::int32_t x = 0; x < kW; ++x) {
          const Landing at = landings[transform](x, y);
          const std::int32_t row = yInvert ? height - 1 - at.Y : at.Y;
          const std::uint32_t word = 0xFF000000u | (0x10u * static_cast<std::uint32_t>(1 + x + kW * y));
          std::memcpy(&bytes[static_cast<std::size_t>(row * stride + at.X * 4)], &word, 4);
        }
      std::int32_t w = 0, h = 0;
      LogicalSize(transform, width, height, w, h);
      ASSERT_EQ(w, kW) << "transform " << transform;
      ASSERT_EQ(h, kH) << "transform " << transform;
      std::vector<std::uint32_t> out(static_cast<std::size_t>(kW * kH), 0xDEADu);
      ConvertCapture(bytes.data(), width, height, stride, ShmFormat::Argb8888, yInvert, transform,
                     PixelBuffer{out.data(), kW, kH, kW});
      for (std::int32_t y = 0; y < kH; ++y)
        for (std::int32_t x = 0; x < kW; ++x)
          EXPECT_EQ(out[static_cast<std::size_t>(y * kW + x)], 0x10u * static_cast<std::uint32_t>(1 + x + kW * y))
              << "transform " << transform << (yInvert ? " y-inverted" : "") << " at " << x << "," << y;
    }
  }
}

// Sizes no shared-memory pool can have are refused before anything is asked
// of the compositor (none is given here): a row of four bytes a pixel or a
// pool past int32_t, which the wire carries, would be cut, not checked.
TEST(ShmBufferTest, SizesPastWhatThePoolCarriesAreRefused) {
  const struct {
    std::int32_t Width, Height, Stride;
  } cases[] = {
      {0x40000000, 1, 0},            // width * 4 wraps to 0
      {0x20000000, 1, 0x7FFFFFFC},   // the stride is less than four bytes a pixel
      {65536, 65536, 65536 * 4},     // 16 GiB
      {23171, 23171, 23171 * 4},     // just past 2^31 bytes
      {0, 10, 0},
      {10, -1, 40},
  };
  for (const auto& c : cases)
    EXPECT_THROW(ShmBuffer(nullptr, c.Width, c.Height, c.Stride, ShmFormat::Xrgb8888), std::runtime_error)
        << c.Width << " x " << c.Height << ", stride " << c.Stride;
}

TEST(MissedDamageTest, EachBufferGetsWhatItMissedWhileTheOtherWasShown) {
  MissedDamage damage;
  std::vector<ScreenRect> shown;
  const ScreenRect whole{0, 0, 100, 100};
  damage.Reset(whole);
  // First frame: buffer 0 gets everything, the surface shows everything.
  EXPECT_EQ(damage.Take(0, shown), std::vector<ScreenRect>{whole});
  EXPECT_EQ(shown, std::vector<ScreenRect>{whole});
  // Buffer 1 has never been shown: it gets the whole area plus the new one,
  // and only the new area is damage on the surface.
  const ScreenRect a{10, 10, 20, 20};
  damage.Add(a);
  EXPECT_EQ(damage.Take(1, shown), std::vector<ScreenRect>{whole});
  EXPECT_EQ(shown, std::vector<ScreenRect>{a});
  // Buffer 0 missed a; it gets a and the new b.
  const ScreenRect b{50, 50, 60, 60};
  damage.Add(b);
  EXPECT_EQ(damage.Take(0, shown), (std::vector<ScreenRect>{a, b}));
  EXPECT_EQ(shown, std::vector<ScreenRect>{b});
  // Shown twice in a row (the other one busy): only the new area, nothing
  // missed in between.
  const ScreenRect c{0, 0, 5, 5};
  damage.Add(c);
  EXPECT_EQ(damage.Take(0, shown), std::vector<ScreenRect>{c});
  // Buffer 1 missed b and c, and gets a too: c and a lie close enough to be
  // copied as one, as a tick merges what it changed.
  damage.Add(a);
  EXPECT_EQ(damage.Take(1, shown), (std::vector<ScreenRect>{{0, 0, 20, 20}, b}));
  EXPECT_FALSE(damage.HasPending());
}

// Damage that waits (a surface nobody shows, a copy the compositor keeps)
// stays short however much comes, covers all of it, and stays close to it:
// two clusters far apart do not become one box over the space between.
TEST(DamageListTest, DamageThatWaitsStaysShortAndCoversWhatChanged) {
  DamageList damage;
  std::vector<ScreenRect> added;
  for (std::int32_t i = 0; i < 3000; ++i) {
    const std::int32_t cluster = (i % 2) * 3000;
    const std::int32_t left = cluster + (i * 37) % 500;
    const std::int32_t top = cluster + (i * 53) % 400;
    added.push_back({left, top, left + 16 + i % 7, top + 12 + i % 5});
    damage.Add(added.back());
  }
  const std::vector<ScreenRect> taken = damage.Take();
  EXPECT_TRUE(damage.Empty());
  EXPECT_LT(taken.size(), 64u);
  auto covered = [&](std::int32_t x, std::int32_t y) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const ScreenRect& r) { return r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom; });
  };
  for (const ScreenRect& r : added) {
    EXPECT_TRUE(covered(r.Left, r.Top) && covered(r.Right - 1, r.Bottom - 1))
        << r.Left << "," << r.Top << " is not covered";
  }
  EXPECT_FALSE(covered(1800, 1800)) << "the space between the clusters is damaged";
}

struct BandCase {
  const char* Name;
  std::vector<ScreenRect> Rects;
  std::size_t Count;
};

class BandedRectangleCountTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandedRectangleCountTest, CountsTheRectanglesOfTheRegionInBands) {
  EXPECT_EQ(BandedRectangleCount(GetParam().Rects), GetParam().Count);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, BandedRectangleCountTest,
    ::testing::Values(BandCase{"Nothing", {}, 0}, BandCase{"EmptyRectanglesAddNothing", {{5, 5, 5, 9}, {1, 1, 4, 1}}, 0},
                      BandCase{"One", {{0, 0, 10, 10}}, 1},
                      BandCase{"SideBySideInTheSameRows", {{0, 0, 10, 10}, {20, 0, 30, 10}}, 2},
                      BandCase{"TouchingSpansJoin", {{0, 0, 10, 10}, {10, 0, 30, 10}}, 1},
                      BandCase{"StackedBandsWithTheSameSpansJoin", {{0, 0, 10, 10}, {0, 10, 10, 20}}, 1},
                      BandCase{"OverlappingCornersMakeThreeBands", {{0, 0, 10, 10}, {5, 5, 15, 15}}, 3},
                      BandCase{"RowsThatOverlapSplitIntoBands", {{0, 0, 10, 10}, {20, 5, 30, 15}}, 4},
                      BandCase{"ApartInRowsAndColumns", {{0, 0, 10, 10}, {20, 20, 30, 30}}, 2}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(BandScratchTest, KeptFromCountToCountItChangesNoCount) {
  const std::vector<ScreenRect> stairs{{0, 0, 10, 10}, {20, 5, 30, 15}, {40, 10, 50, 20}, {60, 15, 70, 25}};
  const std::vector<ScreenRect> block{{0, 0, 10, 10}, {0, 10, 10, 20}};
  BandScratch scratch;
  const std::size_t full = BandedRectangleCount(stairs, scratch);
  EXPECT_EQ(full, BandedRectangleCount(stairs));
  // Stopped once past 3, the count says only that it passed.
  EXPECT_GT(BandedRectangleCount(stairs, scratch, 3), 3u);
  EXPECT_LT(BandedRectangleCount(stairs, scratch, 3), full);
  // What the last count left behind does not join the next one's bands.
  EXPECT_EQ(BandedRectangleCount(block, scratch), 1u);
  EXPECT_EQ(BandedRectangleCount(stairs, scratch), full);
}

bool Inside(const ScreenRect& inner, const ScreenRect& outer) {
  return outer.Left <= inner.Left && outer.Top <= inner.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

std::int64_t TotalArea(const std::vector<ScreenRect>& rects) {
  std::int64_t area = 0;
  for (const ScreenRect& r : rects) area += std::int64_t{r.Right - r.Left} * (r.Bottom - r.Top);
  return area;
}

TEST(CompactDamageTest, DamageThatFitsGoesAsItIs) {
  const std::vector<ScreenRect> damage{{0, 0, 10, 10}, {20, 5, 30, 15}, {100, 100, 140, 132}};
  EXPECT_EQ(CompactDamage(damage), damage);
}

TEST(CompactDamageTest, ManyFiguresMergeWithTheirNeighboursNotIntoOneBox) {
  // Two crowds of figures, 32 x 32 each, on rows that overlap: far above the
  // compositor's 20 rectangles in bands.
  std::vector<ScreenRect> damage;
  for (std::int32_t i = 0; i < 12; ++i) {
    damage.push_back({40 * i, 7 * i, 40 * i + 32, 7 * i + 32});
    damage.push_back({1500 + 40 * i, 900 + 5 * i, 1532 + 40 * i, 932 + 5 * i});
  }
  ASSERT_GT(BandedRectangleCount(damage), kCompositorRectangles);
  const std::vector<ScreenRect> sent = CompactDamage(damage);
  EXPECT_LE(BandedRectangleCount(sent), kCompositorRectangles);
  for (const ScreenRect& figure : damage) {
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const ScreenRect& r) { return Inside(figure, r); }))
        << "a figure's damage went missing";
  }
  // Each crowd stays apart from the other: nothing spans the gap between them.
  for (const ScreenRect& r : sent) EXPECT_TRUE(r.Right <= 1000 || r.Left >= 1000);
  EXPECT_LT(TotalArea(sent), 2 * 500 * 120) << "about the crowds' own boxes, not the box around both";
}

TEST(CompactDamageTest, VeryLongListsGoAsTheirBoundingBox) {
  std::vector<ScreenRect> damage;
  for (std::int32_t i = 0; i <= static_cast<std::int32_t>(kCompactAtMost); ++i)
    damage.push_back({10 * i, 3 * i, 10 * i + 4, 3 * i + 2});
  const std::int32_t last = static_cast<std::int32_t>(kCompactAtMost);
  EXPECT_EQ(CompactDamage(damage), (std::vector<ScreenRect>{{0, 0, 10 * last + 4, 3 * last + 2}}));
}

}  // namespace
}  // namespace rupomo::platform::wayland
