// The saver window on the headless platform: start-up, the cast, the window
// walk, input and the close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "SaverFixture.h"

namespace rupomo::testing {
namespace {

using platform::ShowCommand;

using SaverStartTest = SaverFixture;

TEST_F(SaverStartTest, SnapshotBackAndWindowCoverTheDesktop) {
  // The desktop's origin: the primary monitor's corner, monitors left of and
  // above it, and a desktop that starts right of and below it.
  struct Origin {
    std::int32_t left, top;
  };
  for (const Origin& origin : {Origin{0, 0}, Origin{-1280, -200}, Origin{1920, 300}}) {
    SCOPED_TRACE(std::to_string(origin.left) + "," + std::to_string(origin.top));
    Start(640, 400, origin.left, origin.top);
    EXPECT_EQ(platform->CursorCount, -1);
    EXPECT_EQ(saver->Interval, 30);
    EXPECT_EQ(saver->Frequency, 30);
    ASSERT_EQ(saver->Desktop->Width(), 640);
    ASSERT_EQ(saver->Desktop->Height(), 400);
    EXPECT_EQ(saver->Back->Width(), 640);
    EXPECT_EQ(saver->Back->Height(), 400);
    const auto& bounds = Window().Bounds;
    EXPECT_EQ(bounds.Left, origin.left);
    EXPECT_EQ(bounds.Top, origin.top);
    EXPECT_EQ(bounds.Right, origin.left + 640);
    EXPECT_EQ(bounds.Bottom, origin.top + 400);
    EXPECT_EQ(Window().Spec.Kind, platform::WindowKind::Saver);
    EXPECT_EQ(Window().Spec.Caption, "RupomoSaver");
    // The snapshot's corner is the desktop's corner, wherever that lies.
    for (std::int32_t y : {0, 199, 399}) {
      for (std::int32_t x : {0, 321, 639}) {
        EXPECT_EQ(ColorToPixel(saver->Desktop->Canvas().Pixel(x, y)),
                  platform->Desktop[static_cast<std::size_t>(y * 640 + x)]);
      }
    }
  }
}

TEST_F(SaverStartTest, TheWindowShowsBlackUntilTheFirstTickThenTheSnapshot) {
  Start(320, 200);
  saver->Show();
  platform->ProcessMessages();
  EXPECT_EQ(Window().PresentCount, 0);
  EXPECT_EQ(Window().Screen[1000], 0u);
  // Activation already laid the snapshot into the back buffer.
  EXPECT_EQ(ColorToPixel(saver->Back->Canvas().Pixel(100, 100)), platform->Desktop[100 * 320 + 100]);
  Tick();
  EXPECT_EQ(Window().PresentCount, 1);
  EXPECT_EQ(Window().Screen[150 * 320 + 300], platform->Desktop[150 * 320 + 300]);
}

TEST_F(SaverStartTest, TheCastHasEveryFrameAtItsSize) {
  Start();
  TBmpList& chars = saver->Chars->Bmps;
  EXPECT_EQ(chars.Items(0)->Width, 1);
  for (std::int32_t i = 1; i <= 27; ++i) {
    const std::int32_t w = i <= 4 ? 48 : 64;
    const std::int32_t h = i <= 15 ? 48 : 64;
    EXPECT_EQ(chars.Items(i)->Width, w) << i;
    EXPECT_EQ(chars.Items(i)->Height, h) << i;
    // The frame's own colour inside, and the key made transparent at the top-left.
    EXPECT_EQ(ColorToPixel(chars.Items(i)->Image->Canvas().Pixel(w / 2, h / 2)), CharFrameColor(i)) << i;
    EXPECT_EQ(chars.Items(i)->Mask->Canvas().Pixel(0, 0), clWhite) << i;
    EXPECT_EQ(chars.Items(i)->Mask->Canvas().Pixel(w / 2, h / 2), clBlack) << i;
  }
  EXPECT_THROW(chars.Items(28), EListError);
  TBmpList& effects = saver->Effects->Bmps;
  for (std::int32_t i = 1; i <= 9; ++i) {
    EXPECT_EQ(effects.Items(i)->Width, 16) << i;
    EXPECT_EQ(ColorToPixel(effects.Items(i)->Image->Canvas().Pixel(8, 8)), EffectFrameColor(i)) << i;
  }
  EXPECT_THROW(effects.Items(10), EListError);
}

TEST(DisplayScaleTest, IsTheNearestMultipleOf96AtLeastOne) {
  const std::pair<double, std::int32_t> cases[] = {
      {-96, 1}, {0, 1}, {72, 1}, {96, 1}, {120, 1}, {143.9, 1}, {144, 2}, {192, 2},
      {239.5, 2}, {240, 3}, {288, 3}, {384, 4}, {1e12, 1000},
  };
  for (const auto& [dpi, scale] : cases) EXPECT_EQ(platform::ScaleForDpi(dpi), scale) << dpi;
}

// The cast lives on the desktop divided by the scale; its frames are
// enlarged as far, each pixel a block of its colour.
TEST_F(SaverStartTest, TheDisplaysScaleFrom1To8SizesTheCastAndItsFrames) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{1, 1}, {2, 2}, {3, 3}, {8, 8}, {20, 8}, {0, 1}, {-2, 1}};
  for (const auto& [display, scale] : cases) {
    displayScale = display;
    Start(1000, 700);
    ASSERT_EQ(saver->Scale, scale) << display;
    EXPECT_EQ(saver->Back->Width(), 1000);
    EXPECT_EQ(saver->CastWidth(), 1000 / scale);
    EXPECT_EQ(saver->CastHeight(), 700 / scale);
    EXPECT_EQ(saver->Chars->Scale, scale);
    EXPECT_EQ(saver->Effects->Scale, scale);
    const PBmpRec running = saver->Chars->Bmps.Items(1);
    ASSERT_EQ(running->Width, 48 * scale);
    EXPECT_EQ(running->Height, 48 * scale);
    EXPECT_EQ(saver->Effects->Bmps.Items(1)->Width, 16 * scale);
    // The key at the top-left stays transparent for a whole block.
    EXPECT_EQ(running->Mask->Canvas().Pixel(scale - 1, scale - 1), clWhite);
    EXPECT_EQ(ColorToPixel(running->Image->Canvas().Pixel(24 * scale, 24 * scale)), CharFrameColor(1));
  }
}

TEST_F(SaverStartTest, ScriptsLoopAndEffectsEnd) {
  Start();
  struct Case {
    std::int32_t script;
    std::int32_t nodes;
    std::int32_t cycle;  // sum of durations
  };
  for (const Case& c : {Case{1, 6, 20}, Case{2, 2, 4}, Case{3, 4, 8}, Case{4, 4, 4}, Case{5, 5, 20}, Case{6, 7, 30},
                        Case{7, 4, 8}, Case{8, 2, 4}}) {
    const TAnmList& anm = saver->Chars->Anms[static_cast<std::size_t>(c.script)];
    ASSERT_EQ(anm.Count(), c.nodes) << c.script;
    std::int32_t cycle = 0;
    for (std::int32_t i = 1; i <= anm.Count(); ++i) cycle += anm.Items(i)->Duration;
    EXPECT_EQ(cycle, c.cycle) << c.script;
  }
  // The hop of the attack move comes back to the height it started at.
  const TMvList& attack = saver->Chars->Mvs[5];
  std::int32_t dy = 0;
  for (std::int32_t i = 1; i <= attack.Count(); ++i) dy += attack.Items(i)->DY * attack.Items(i)->Duration;
  EXPECT_EQ(dy, 0);
  for (std::size_t k = 1; k <= 4; ++k) {
    const TAnmList& effect = saver->Effects->Anms[k];
    EXPECT_EQ(effect.Items(effect.Count())->Duration, 0) << k;
  }
  EXPECT_EQ(saver->Chars->Anms[9].Count(), 0);
  EXPECT_EQ(saver->Effects->Mvs[1].Count(), 0);
}

TEST_F(SaverStartTest, AMissingSheetIsShownAsAnError) {
  platform::headless::HeadlessPlatform::Options options;
  options.InMemoryProfile = true;
  platform = std::make_unique<platform::headless::HeadlessPlatform>(system, options);
  platform->ResourceOverrides["RUPOMOSAVER"] = TestCharacterSheet();
  platform->ResourceOverrides["EFFECT"] = {};
  app = std::make_unique<TApplication>(*platform);
  saver = &app->CreateForm<TRupomoSaver>();
  ASSERT_EQ(platform->MessageBoxes.size(), 1u);
  EXPECT_EQ(platform->MessageBoxes[0].Text, "Resource EFFECT not found");
  Tick();  // the loop goes on; nothing breaks
}

// A start-up that fails before the cast (here the settings read throws)
// shows its error once; the saver then still covers the screen.
class FailedStartTest : public SaverFixture {
 protected:
  void StartFailing(std::int32_t width, std::int32_t height,
                    std::function<platform::MessageBoxResult(const platform::headless::MessageBoxCall&)> onBox = {}) {
    saver = nullptr;
    app.reset();
    platform::headless::HeadlessPlatform::Options options;
    options.DesktopWidth = width;
    options.DesktopHeight = height;
    options.InMemoryProfile = true;
    platform = std::make_unique<platform::headless::HeadlessPlatform>(system, options);
    platform->ResourceOverrides["RUPOMOSAVER"] = TestCharacterSheet();
    platform->ResourceOverrides["EFFECT"] = TestEffectSheet();
    std::fill(platform->Desktop.begin(), platform->Desktop.end(), 0x405060u);
    platform->OnProfileRead = [] { throw std::runtime_error("the settings cannot be read"); };
    platform->OnMessageBox = std::move(onBox);
    app = std::make_unique<TApplication>(*platform);
    saver = &app->CreateForm<TRupomoSaver>();
    ASSERT_EQ(platform->MessageBoxes.size(), 1u);
    EXPECT_EQ(platform->MessageBoxes[0].Text, "the settings cannot be read");
  }
};

TEST_F(FailedStartTest, TheSaverStillCoversTheScreenInBlackAndEndsOnInput) {
  enum class Ending { Key, Click, FourthMove };
  for (Ending ending : {Ending::Key, Ending::Click, Ending::FourthMove}) {
    const int name = static_cast<int>(ending);
    StartFailing(400, 300);
    const platform::ScreenRect bounds = Window().Bounds;
    EXPECT_EQ(bounds.Left, 0) << name;
    EXPECT_EQ(bounds.Top, 0) << name;
    EXPECT_EQ(bounds.Right, 400) << name;
    EXPECT_EQ(bounds.Bottom, 300) << name;
    saver->Show();
    platform->ProcessMessages();
    platform->AdvanceTime(300);  // ticks come and draw nothing
    ASSERT_EQ(Window().Screen.size(), 400u * 300u) << name;
    EXPECT_TRUE(std::all_of(Window().Screen.begin(), Window().Screen.end(), [](std::uint32_t p) { return p == 0; }))
        << name << ": no snapshot was taken, so the screen is black";
    EXPECT_EQ(platform->CursorCount, -1) << name;

    switch (ending) {
      case Ending::Key: platform->PostKeyDown(Window(), 'A'); break;
      case Ending::Click: platform->PostClick(Window()); break;
      case Ending::FourthMove:
        for (int move = 1; move <= 3; ++move) platform->PostMouseMove(Window(), move, move);
        platform->ProcessMessages();
        EXPECT_FALSE(saver->Closed()) << "three moves only count";
        platform->PostMouseMove(Window(), 4, 4);
        break;
    }
    platform->ProcessMessages();
    EXPECT_TRUE(saver->Closed()) << name;
    EXPECT_TRUE(app->Terminated()) << name;
    EXPECT_EQ(platform->CursorCount, 0) << name << ": the pointer is given back";
    EXPECT_EQ(platform->MessageBoxes.size(), 1u) << name;
  }
}

// A close request that comes while the start's error box is open (on a
// desktop: a termination signal) ends the run through the close, although
// the form is not yet the main form then.
TEST_F(FailedStartTest, ACloseWhileTheErrorIsShownEndsTheRun) {
  StartFailing(320, 200, [this](const platform::headless::MessageBoxCall&) {
    platform->OwnWindows().front()->Events().WindowCloseRequest();
    return platform::MessageBoxResult::Ok;
  });
  EXPECT_TRUE(saver->Closed());
  EXPECT_TRUE(app->Terminated());
  app->Run();  // returns at once, without showing the window
  EXPECT_FALSE(platform->IsWindowVisible(Window().Handle()));
  EXPECT_EQ(platform->CursorCount, 0);
  EXPECT_EQ(platform->TimerCount(), 0u);
}

// Without the desktop's rectangle there is nothing to cover: the error is
// shown and the run ends, instead of a saver of no size that no input
// reaches.
TEST_F(SaverFixture, NoDesktopRectangleShowsTheErrorAndEndsTheRun) {
  platform::headless::HeadlessPlatform::Options options;
  options.DesktopRectFails = true;
  options.InMemoryProfile = true;
  platform = std::make_unique<platform::headless::HeadlessPlatform>(system, options);
  platform->ResourceOverrides["RUPOMOSAVER"] = TestCharacterSheet();
  platform->ResourceOverrides["EFFECT"] = TestEffectSheet();
  app = std::make_unique<TApplication>(*platform);
  saver = &app->CreateForm<TRupomoSaver>();
  ASSERT_EQ(platform->MessageBoxes.size(), 1u);
  EXPECT_EQ(platform->MessageBoxes[0].Text, "The size of the desktop cannot be read");
  EXPECT_TRUE(saver->Closed());
  EXPECT_TRUE(app->Terminated());
  app->Run();  // returns at once
  EXPECT_EQ(platform->CursorCount, 0);
  EXPECT_EQ(platform->TimerCount(), 0u);
}

// ---- the window walk ----

class WindowWalkTest : public SaverFixture {
 protected:
  void SetUp() override {
    Start();
    saver->Show();
  }
  std::int32_t Own() { return Window().Handle(); }
};

TEST_F(WindowWalkTest, OwnWindowFirstHidesNothing) {
  platform->ProcessMessages();
  EXPECT_EQ(saver->HiddenWnd, -1);
  saver->Close();
  EXPECT_TRUE(platform->ShowWindowCalls.empty());
}

TEST_F(WindowWalkTest, TheFirstVisibleWindowAboveIsHiddenAndRestored) {
  const auto visible = platform->AddForeignWindow(true);
  const auto invisible = platform->AddForeignWindow(false);
  ASSERT_EQ(platform->GetTopWindow(), invisible);
  platform->ProcessMessages();
  EXPECT_EQ(saver->HiddenWnd, visible);
  EXPECT_FALSE(platform->IsWindowVisible(visible));
  saver->FormPaint();  // later paints hide nothing more
  ASSERT_EQ(platform->ShowWindowCalls.size(), 1u);
  EXPECT_EQ(platform->ShowWindowCalls[0].Command, ShowCommand::Hide);
  saver->Close();
  ASSERT_EQ(platform->ShowWindowCalls.size(), 2u);
  EXPECT_EQ(platform->ShowWindowCalls[1].Window, visible);
  EXPECT_EQ(platform->ShowWindowCalls[1].Command, ShowCommand::ShowNoActivate);
  EXPECT_TRUE(platform->IsWindowVisible(visible));
}

TEST_F(WindowWalkTest, AWindowVisibleAgainByItselfIsLeftAlone) {
  const auto above = platform->AddForeignWindow(true);
  platform->ProcessMessages();
  ASSERT_EQ(saver->HiddenWnd, above);
  platform->SetVisible(above, true);
  saver->Close();
  EXPECT_EQ(platform->ShowWindowCalls.size(), 1u);
}

TEST_F(SaverStartTest, NoDecisionWhileTheZOrderIsEmptySoItWalksAgain) {
  Start();
  saver->FormPaint();  // never shown yet: no window at all in the Z-order
  EXPECT_EQ(saver->HiddenWnd, 0);
  saver->Show();
  platform->ProcessMessages();
  EXPECT_EQ(saver->HiddenWnd, -1);
}

TEST(WindowWalkLimitTest, Examines1001WindowsAtMostAndShowsOnlyWhatItHid) {
  // n invisible windows above a visible one: the visible one is the
  // (n + 1)th examined. Past the limit nothing is hidden, and the close
  // shows nothing: not the 1002nd window either, which the walk never
  // examined (with 1002 invisible ones above, the close used to show it).
  struct Case {
    int invisibleAbove;
    bool visibleBelowThem;
    bool hides;
  };
  for (const Case& c : {Case{1000, true, true}, Case{1001, true, false}, Case{1002, false, false}}) {
    struct Walk : SaverFixture {
      void TestBody() override {}
    } walk;
    walk.Start();
    walk.saver->Show();
    const platform::WndHandle visible = c.visibleBelowThem ? walk.platform->AddForeignWindow(true) : 0;
    for (int i = 0; i < c.invisibleAbove; ++i) walk.platform->AddForeignWindow(false);
    walk.platform->ProcessMessages();
    EXPECT_EQ(walk.saver->HiddenWnd, c.hides ? visible : -1) << c.invisibleAbove;
    walk.saver->FormPaint();  // decided either way: no second walk
    walk.saver->Close();
    EXPECT_EQ(walk.platform->ShowWindowCalls.size(), c.hides ? 2u : 0u) << c.invisibleAbove;
    for (platform::WndHandle w = walk.platform->GetTopWindow(); w != 0 && w != walk.Window().Handle();
         w = walk.platform->GetNextWindow(w))
      EXPECT_EQ(walk.platform->IsWindowVisible(w), w == visible) << c.invisibleAbove << " windows, " << w;
  }
}

// ---- input and close ----

TEST_F(SaverStartTest, TheFourthMouseMoveCloses) {
  Start();
  saver->Show();
  for (int move = 1; move <= 4; ++move) {
    platform->PostMouseMove(Window(), 5, 5);  // events count, not distance
    platform->ProcessMessages();
    EXPECT_EQ(saver->Closed(), move == 4) << move;
  }
  EXPECT_TRUE(app->Terminated());
}

TEST_F(SaverStartTest, AKeyOrAClickCloses) {
  for (int input = 0; input < 2; ++input) {
    Start();
    saver->Show();
    if (input == 0) {
      platform->PostKeyDown(Window(), 'A');
    } else {
      platform->PostClick(Window());
    }
    platform->ProcessMessages();
    EXPECT_TRUE(saver->Closed()) << input;
    EXPECT_TRUE(app->Terminated()) << input;
  }
}

TEST_F(SaverStartTest, CloseGivesBackThePointerReleasesTheCharactersAndStopsTheTicks) {
  Start();
  saver->Show();
  Tick();
  ASSERT_EQ(saver->Chars->ShotCount(), 1);
  const int presents = Window().PresentCount;
  saver->Close();
  EXPECT_EQ(platform->CursorCount, 0);
  EXPECT_EQ(saver->Chars, nullptr);
  EXPECT_EQ(platform->TimerCount(), 0u);
  // Nothing may touch the released list: no later tick, no second close,
  // no late input.
  saver->ClockTimer();
  saver->Close();
  platform->PostKeyDown(Window(), 'B');
  platform->PostMouseMove(Window(), 1, 1);
  platform->AdvanceTime(1000);
  EXPECT_EQ(Window().PresentCount, presents);
  EXPECT_EQ(platform->CursorCount, 0);
}

}  // namespace
}  // namespace rupomo::testing
