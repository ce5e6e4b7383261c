// Showing only what changed: the saver presents the areas that its ticks
// drew, and the window, built from nothing but those areas, shows tick by
// tick exactly what the plain path (whole snapshot, whole frame) shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessPlatform.h"
#include "HeadlessSettings.h"
#include "core/Random.h"
#include "units/RupomoSaverF.h"
#include "vcl/Forms.h"

namespace rupomo::testing {
namespace {

using platform::ScreenRect;
using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessSystem;
using platform::headless::HeadlessWindow;

constexpr platform::WndHandle kGivenWindow = 0x5000;

// One saver run with the real sheets over a noisy desktop: in a window of
// its own over the whole desktop, or as a hack in a window of that size that
// a daemon gave it, over the daemon's picture; on a display of that scale.
struct SaverRun {
  SaverRun(std::int32_t width, std::int32_t height, bool fullFrames, bool given = false, std::int32_t scale = 1,
           bool flips = false) {
    HeadlessPlatform::Options options;
    options.DisplayScale = scale;
    options.DesktopWidth = width;
    options.DesktopHeight = height;
    options.InMemoryProfile = true;
    platform = std::make_unique<HeadlessPlatform>(system, options);
    SetSettings(*platform, 30, 5);
    std::vector<std::uint32_t> noise(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFFu;
    TSaverPlacement placement;
    if (given) {
      HeadlessPlatform::GivenWindowInfo info;
      info.Bounds = {0, 0, width, height};
      info.PictureWidth = width;
      info.PictureHeight = height;
      info.Picture = noise;
      platform->GivenWindows[kGivenWindow] = info;
      placement.GivenWindow = kGivenWindow;
    } else {
      platform->Desktop = noise;
    }
    app = std::make_unique<TApplication>(*platform);
    saver = &app->CreateForm<TRupomoSaver>(placement);
    if (!given) Window().FlipsFrameBuffers = flips;
    saver->FullFrames = fullFrames;
    saver->Show();
    platform->ProcessMessages();
  }
  void Tick() { platform->AdvanceTime(static_cast<std::uint64_t>(saver->Interval)); }
  HeadlessWindow& Window() { return *platform->OwnWindows().front(); }
  // Back's pixels, row after row (it has no gaps between rows).
  const std::uint32_t* Back() const { return saver->Back->Canvas().Surface().Bits; }

  HeadlessSystem system;
  std::unique_ptr<HeadlessPlatform> platform;
  std::unique_ptr<TApplication> app;
  TRupomoSaver* saver = nullptr;
};

std::int64_t AreaOf(const ScreenRect& r) {
  return (std::int64_t{r.Right} - r.Left) * (std::int64_t{r.Bottom} - r.Top);
}

bool Same(const ScreenRect& a, const ScreenRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// The rectangle around the pixels where two pictures of the given width differ.
ScreenRect AroundDifferences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                             std::int32_t width) {
  ScreenRect around{width, 1 << 30, 0, 0};
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const auto x = static_cast<std::int32_t>(i % static_cast<std::size_t>(width));
    const auto y = static_cast<std::int32_t>(i / static_cast<std::size_t>(width));
    around = {std::min(around.Left, x), std::min(around.Top, y), std::max(around.Right, x + 1),
              std::max(around.Bottom, y + 1)};
  }
  return around;
}

bool IsWhole(const std::vector<ScreenRect>& areas, std::int32_t width, std::int32_t height) {
  return areas.size() == 1 && areas[0].Left == 0 && areas[0].Top == 0 && areas[0].Right == width &&
         areas[0].Bottom == height;
}

// The pixels the drawn shots cover on the screen, summed over the shots
// (worked out from their positions and frames, not from the damage record).
std::int64_t ShotArea(const TRupomoSaver& saver) {
  const std::int32_t width = saver.Back->Width();
  const std::int32_t height = saver.Back->Height();
  std::int64_t total = 0;
  for (const TShotList* list : {saver.Chars.get(), saver.Effects.get()}) {
    for (std::int32_t i = 1; i <= list->ShotCount(); ++i) {
      const PShotRec shot = list->GetShot(i);
      const PBmpRec frame = list->Bmps.Items(shot->Anm->Frame);
      const std::int64_t x = std::int64_t{shot->X} * saver.Scale;
      const std::int64_t y = std::int64_t{shot->Y} * saver.Scale;
      const std::int64_t w = std::min<std::int64_t>(x + frame->Width, width) - std::max<std::int64_t>(x, 0);
      const std::int64_t h = std::min<std::int64_t>(y + frame->Height, height) - std::max<std::int64_t>(y, 0);
      if (w > 0 && h > 0) total += w * h;
    }
  }
  return total;
}

// Keeps both runs busy in the same way: characters of every kind, some of
// them crowded together and some over the edges, and effects of every
// script moving every way.
class Crowd {
 public:
  Crowd(std::int32_t characters, std::int32_t effects) : characters_(characters), effects_(effects) {}

  void TopUp(TRupomoSaver& saver, TRandom& random) const {
    const std::int32_t w = saver.CastWidth();
    const std::int32_t h = saver.CastHeight();
    while (saver.Chars->ShotCount() < characters_) {
      std::int32_t x = random.Random(w + 80) - 40;
      std::int32_t y = random.Random(h + 80) - 40;
      if (random.Random(3) == 0) {  // a crowd in the middle
        x = w / 2 - 32 + random.Random(32);
        y = h / 2 - 32 + random.Random(32);
      }
      const PShotRec shot = saver.Chars->Add(3, 3, x, y);
      SetKind(*saver.Chars, shot, random.Random(8) + 1);
    }
    while (saver.Effects->ShotCount() < effects_) {
      saver.Effects->AddFix(random.Random(4) + 1, random.Random(w + 32) - 16, random.Random(h + 32) - 16,
                            random.Random(9) - 4, random.Random(9) - 4);
    }
  }

 private:
  std::int32_t characters_;
  std::int32_t effects_;
};

struct SizeCase {
  std::int32_t Width, Height;
  int Ticks;
  std::int32_t Characters, Effects;
  int PartialPercent;  // at least this share of ticks shows only a part
  bool Given = false;  // as a hack in a given window
  std::int32_t Scale = 1;
  bool Flips = false;  // the window draws into two buffers in turn
};

class ChangedAreasTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ChangedAreasTest, TheWindowBuiltFromPresentedAreasIsTheFullFramePicture) {
  const SizeCase c = GetParam();
  SaverRun changes(c.Width, c.Height, false, c.Given, c.Scale, c.Flips);
  SaverRun whole(c.Width, c.Height, true, c.Given, c.Scale);
  ASSERT_TRUE(changes.platform->MessageBoxes.empty());
  const Crowd crowd(c.Characters, c.Effects);
  TRandom placing;
  const std::int64_t screenArea = std::int64_t{c.Width} * c.Height;
  std::int64_t shotsBefore = 0;
  std::vector<std::uint32_t> shownBefore = changes.Window().Screen;
  std::int64_t presentedTotal = 0, shotsTotal = 0;
  int partialTicks = 0;

  for (int tick = 1; tick <= c.Ticks; ++tick) {
    TRandom samePlaces = placing;
    crowd.TopUp(*changes.saver, placing);
    crowd.TopUp(*whole.saver, samePlaces);
    const int presents = changes.Window().PresentCount;
    changes.Tick();
    whole.Tick();

    const std::vector<std::uint32_t>& shown = changes.Window().Screen;
    const std::size_t bytes = shown.size() * sizeof(std::uint32_t);
    ASSERT_EQ(std::memcmp(changes.Back(), whole.Back(), bytes), 0) << "Back, tick " << tick;
    ASSERT_EQ(std::memcmp(shown.data(), changes.Back(), bytes), 0) << "window and Back, tick " << tick;
    ASSERT_EQ(shown, whole.Window().Screen) << "tick " << tick;

    const bool presented = changes.Window().PresentCount != presents;
    const std::vector<ScreenRect> areas = presented ? changes.Window().LastPresented : std::vector<ScreenRect>{};
    // Every pixel that changed lies in an area shown in this tick: row by
    // row, what lies outside the areas is as it was.
    const auto rowLength = static_cast<std::size_t>(c.Width);
    for (std::int32_t y = 0; y < c.Height; ++y) {
      const std::uint32_t* now = &shown[static_cast<std::size_t>(y) * rowLength];
      const std::uint32_t* before = &shownBefore[static_cast<std::size_t>(y) * rowLength];
      if (std::memcmp(now, before, rowLength * sizeof(std::uint32_t)) == 0) continue;
      std::vector<std::pair<std::int32_t, std::int32_t>> spans;
      for (const ScreenRect& r : areas)
        if (y >= r.Top && y < r.Bottom) spans.emplace_back(r.Left, r.Right);
      std::sort(spans.begin(), spans.end());
      spans.emplace_back(c.Width, c.Width);
      std::int32_t x = 0;
      for (const auto& [left, right] : spans) {
        if (left > x) {
          ASSERT_EQ(std::memcmp(now + x, before + x, static_cast<std::size_t>(left - x) * sizeof(std::uint32_t)), 0)
              << "tick " << tick << ": a change in row " << y << " between x " << x << " and " << left;
        }
        x = std::max(x, right);
      }
    }
    // What is shown follows the shots: this tick's and those it wiped out.
    std::int64_t presentedArea = 0;
    for (const ScreenRect& r : areas) presentedArea += AreaOf(r);
    const std::int64_t shotsNow = ShotArea(*changes.saver);
    if (tick == 1) {
      EXPECT_TRUE(IsWhole(areas, c.Width, c.Height)) << "the first frame is shown whole";
    } else if (IsWhole(areas, c.Width, c.Height)) {
      // Only when the shots cover a good part of the screen.
      EXPECT_GE(3 * (shotsNow + shotsBefore), screenArea / 2) << "tick " << tick;
    } else {
      EXPECT_LE(presentedArea, 3 * (shotsNow + shotsBefore)) << "tick " << tick;
      ++partialTicks;
      presentedTotal += presentedArea;
      shotsTotal += shotsNow + shotsBefore;
    }
    shotsBefore = shotsNow;
    std::memcpy(shownBefore.data(), shown.data(), bytes);
  }
  EXPECT_GE(partialTicks * 100, c.Ticks * c.PartialPercent) << "ticks that show only a part";
  EXPECT_LE(presentedTotal, 2 * shotsTotal);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChangedAreasTest,
                         ::testing::Values(SizeCase{120, 90, 3000, 1, 3, 5}, SizeCase{800, 600, 1500, 20, 40, 90},
                                           SizeCase{1920, 1080, 300, 20, 40, 90},
                                           SizeCase{400, 300, 1500, 6, 12, 50, true},
                                           SizeCase{1280, 720, 300, 20, 40, 80, false, 2},
                                           SizeCase{800, 600, 1500, 20, 40, 90, false, 1, true}),
                         [](const auto& param) {
                           return std::to_string(param.param.Width) + "x" + std::to_string(param.param.Height) +
                                  (param.param.Given ? "Given" : "") +
                                  (param.param.Scale > 1 ? "Scale" + std::to_string(param.param.Scale) : "") +
                                  (param.param.Flips ? "TwoBuffers" : "");
                         });

// The first value of the generator always spawns; past it, a frequency this
// large spawns nobody for the length of these tests.
void Quiet(TRupomoSaver& saver) {
  saver.Generator.Random(2);
  saver.Frequency = 1 << 30;
}

TEST(ChangedAreas, ATickThatChangesNothingPresentsNothingAndAShotShowsOnlyWhereItWas) {
  SaverRun run(320, 200, false);
  Quiet(*run.saver);
  run.Tick();
  ASSERT_EQ(run.Window().PresentCount, 1);
  EXPECT_TRUE(IsWhole(run.Window().LastPresented, 320, 200)) << "the first frame";
  run.Tick();
  run.Tick();
  EXPECT_EQ(run.Window().PresentCount, 1) << "nothing moves, nothing is shown";

  // A standing character, its cell 64 x 48 at (100, 50). Shown is the
  // rectangle around its figure: the pixels that differ from the desktop.
  const PShotRec shot = run.saver->Chars->Add(3, 3, 100, 50);
  SetKind(*run.saver->Chars, shot, 2);
  run.Tick();
  ASSERT_EQ(run.Window().PresentCount, 2);
  const ScreenRect figure = AroundDifferences(run.Window().Screen, run.platform->Desktop, 320);
  EXPECT_TRUE(figure.Left >= 100 && figure.Top >= 50 && figure.Right <= 164 && figure.Bottom <= 98);
  EXPECT_LT(AreaOf(figure), 64 * 48 / 2) << "the figure is smaller than its cell";
  const std::vector<ScreenRect> drawn = run.Window().LastPresented;
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_TRUE(Same(drawn[0], figure));

  // Gone: its place is shown again with the desktop, once.
  shot->Alive = 0;
  run.saver->Chars->Pack();
  run.Tick();
  ASSERT_EQ(run.Window().PresentCount, 3);
  ASSERT_EQ(run.Window().LastPresented.size(), 1u);
  EXPECT_TRUE(Same(run.Window().LastPresented[0], figure));
  for (std::int32_t y = 50; y < 98; ++y)
    for (std::int32_t x = 100; x < 164; ++x)
      ASSERT_EQ(run.Window().Screen[static_cast<std::size_t>(y * 320 + x)], run.platform->Desktop[static_cast<std::size_t>(y * 320 + x)]);
  run.Tick();
  EXPECT_EQ(run.Window().PresentCount, 3);
}

// Back is the window's frame buffer: a tick draws straight into it and shows
// it without a copy. A bitmap that shares it follows it when the window
// takes other pixels, and keeps a copy of what they held when it is resized.
TEST(ChangedAreas, BackIsTheWindowsFrameBuffer) {
  SaverRun run(320, 200, false);
  run.Tick();
  EXPECT_TRUE(run.saver->Back->Shared());
  EXPECT_EQ(run.Back(), run.Window().FrameBuffer().Bits);
  EXPECT_EQ(run.saver->Back->Width(), 320);

  TBitmap window(8, 6), shared, other(8, 6);
  window.Canvas().Brush.Color = 0x123456;
  window.Canvas().FillRect(Rect(0, 0, 8, 6));
  shared.ShareWith(window.Canvas());
  EXPECT_EQ(shared.Pixels().Bits, window.Pixels().Bits);
  EXPECT_EQ(shared.Canvas().Pixel(7, 5), 0x123456u);
  shared.Canvas().SetPixel(1, 1, 0x0000FF);
  EXPECT_EQ(window.Canvas().Pixel(1, 1), 0x0000FFu) << "drawn into the shared pixels";
  window.SetSize(10, 7);  // the owner takes other pixels
  shared.Canvas().SetPixel(2, 2, 0x00FF00);
  EXPECT_EQ(window.Canvas().Pixel(2, 2), 0x00FF00u) << "followed to the new pixels";
  EXPECT_EQ(shared.Width(), 10);
  shared.SetSize(4, 4);  // its own pixels again, with what the shared ones held
  EXPECT_FALSE(shared.Shared());
  EXPECT_NE(shared.Pixels().Bits, window.Pixels().Bits);
  EXPECT_EQ(shared.Canvas().Pixel(1, 1), 0x0000FFu);
  EXPECT_EQ(shared.Canvas().Pixel(2, 2), 0x00FF00u);
  shared.Canvas().SetPixel(3, 3, 0xFFFFFF);
  EXPECT_EQ(window.Canvas().Pixel(3, 3), 0x123456u);
}

// Whatever may have left the window without the last frame makes the next
// tick show a whole one.
TEST(ChangedAreas, AfterAPaintAnActivationOrANewFrameBufferTheNextFrameIsWhole) {
  struct Case {
    const char* What;
    std::function<void(SaverRun&)> Event;  // null: nothing happens
    bool Whole;
  };
  const Case cases[] = {
      {"nothing", nullptr, false},
      {"a paint (exposed or restored)", [](SaverRun& r) { r.Window().Events().WindowPaint(); }, true},
      {"an activation", [](SaverRun& r) { r.Window().Events().WindowActivate(); }, true},
      {"the window placed again", [](SaverRun& r) { r.saver->SetBounds(0, 0, 320, 200); }, true},
  };
  for (const Case& c : cases) {
    SaverRun run(320, 200, false);
    Quiet(*run.saver);
    const PShotRec shot = run.saver->Chars->Add(3, 3, 100, 50);
    SetKind(*run.saver->Chars, shot, 2);
    run.Tick();
    run.Tick();
    ASSERT_FALSE(IsWhole(run.Window().LastPresented, 320, 200)) << c.What;
    if (c.Event) {
      SaverRun* target = &run;
      run.platform->Post([target, &c] { c.Event(*target); });
    }
    run.Tick();
    EXPECT_EQ(IsWhole(run.Window().LastPresented, 320, 200), c.Whole) << c.What;
    EXPECT_EQ(std::memcmp(run.Window().Screen.data(), run.Back(), run.Window().Screen.size() * 4), 0) << c.What;
    run.Tick();
    EXPECT_FALSE(IsWhole(run.Window().LastPresented, 320, 200)) << c.What << ": then parts again";
  }
}

}  // namespace
}  // namespace rupomo::testing
