// The saver on headless sway (layer-shell, wlr-screencopy): it shows the
// desktop's own picture with the renderer's frames on it, input ends it as
// on X11, signals and the compositor's end end it at once, and on two
// outputs, one at scale 2, each output shows its own part, sharp.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ostream>

#include "VirtualPointer.h"
#include "WaylandProgram.h"

namespace rupomo::wltest {
namespace {


class SwaySaverTest : public SwayFixture {
 protected:
  // Every frame the saver shows on the first output is the renderer's frame of
  // one tick over the same desktop at the given character scale, ticks in order.
  void ExpectRenderersFrames(int scale) {
    SwayServer& sway = *sway_;
    constexpr int kFrames = 10;
    const render::Image desktop = sway.Background(0);
    // A slow timer, so that screenshots catch most frames.
    constexpr int kInterval = 500;
    const auto start = std::chrono::steady_clock::now();
    auto saver = StartSaver(sway, std::to_string(kInterval), "5");
    // Black before the first frame is allowed; a mapped surface may wait for it.
    const std::vector<render::Image> frames = CollectFrames(
        [&] { return sway.Screenshot(0); }, desktop, [](const render::Image& shot) { return !AllBlack(shot); },
        kFrames, *saver);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames)) << saver->Stderr();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    saver->Signal(SIGTERM);
    ExpectEndedWithin(*saver, 1000);

    ExpectLaterTicksOfTheRenderer(folder_, desktop, frames, elapsed, kInterval, scale);
  }
};

TEST_F(SwaySaverTest, ShowsTheRenderersFramesOverTheDesktopsPicture) { ExpectRenderersFrames(1); }

// An output at scale 2 (a 1280 x 720 mode, 640 x 360 in the layout): the
// characters are drawn twice as large, as the renderer draws them at
// --scale 2 over the output's full-resolution picture.
class ScaledOutputTest : public SwaySaverTest {
 protected:
  void SetUp() override {
    WaylandProgramFixture::SetUp();
    const SwayOutput output{2 * kOutputWidth, 2 * kOutputHeight, 2, 0, 0, Pattern(2 * kOutputWidth, 2 * kOutputHeight), 0};
    sway_ = std::make_unique<SwayServer>(std::vector<SwayOutput>{output});
    ASSERT_TRUE(sway_->Ready());
  }
};

TEST_F(ScaledOutputTest, DrawsTheCharactersAtTheOutputsScale) { ExpectRenderersFrames(2); }

enum class Ending { Key, Click, KeyAfterThreeMotions, FourthMotion, KeyOfALaterKeyboard, ClickOfALaterPointer };
const char* Name(Ending ending) {
  switch (ending) {
    case Ending::Key: return "Key";
    case Ending::Click: return "Click";
    case Ending::KeyAfterThreeMotions: return "KeyAfterThreeMotions";
    case Ending::FourthMotion: return "FourthMotion";
    case Ending::KeyOfALaterKeyboard: return "KeyOfALaterKeyboard";
    default: return "ClickOfALaterPointer";
  }
}
void PrintTo(Ending ending, std::ostream* out) { *out << Name(ending); }

class SaverInputTest : public SwaySaverTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(SaverInputTest, EndsTheSaverWithStatusZero) {
  const Ending ending = GetParam();
  const bool later = ending == Ending::KeyOfALaterKeyboard || ending == Ending::ClickOfALaterPointer;
  std::unique_ptr<VirtualPointer> pointer;
  if (!later) {
    ASSERT_TRUE(sway_->HoldKeyboard());
    pointer = std::make_unique<VirtualPointer>(sway_->SocketPath());
    ASSERT_TRUE(pointer->MoveTo(kOutputWidth / 2, kOutputHeight / 2, kOutputWidth, kOutputHeight));
  }
  auto saver = StartDrawing();
  switch (ending) {
    case Ending::Key:
      ASSERT_EQ(sway_->Type({"-k", "space"}), 0);
      break;
    case Ending::Click:
      ASSERT_TRUE(pointer->Click());
      break;
    case Ending::KeyAfterThreeMotions:
    case Ending::FourthMotion:
      // sway has sent each motion on when Move returns: a key typed after
      // them reaches the saver after them, and must be what closes it.
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(pointer->Move(10, 0));
      if (ending == Ending::KeyAfterThreeMotions)
        ASSERT_EQ(sway_->Type({"-k", "space"}), 0);
      else
        ASSERT_TRUE(pointer->Move(10, 0));
      break;
    case Ending::KeyOfALaterKeyboard:
      // The first key of a keyboard new to the seat may come before the
      // saver has taken that keyboard: keys until one ends it.
      ASSERT_TRUE(sway_->HoldKeyboard());
      WaitUntil([&] { return sway_->Type({"-k", "space"}) != 0 || saver->Wait(300).has_value(); });
      break;
    case Ending::ClickOfALaterPointer:
      pointer = std::make_unique<VirtualPointer>(sway_->SocketPath());
      WaitUntil([&] { return !pointer->Click() || saver->Wait(300).has_value(); });
      break;
  }
  ExpectEndedWithin(*saver, 5000);
  const bool key = ending == Ending::Key || ending == Ending::KeyAfterThreeMotions || ending == Ending::KeyOfALaterKeyboard;
  EXPECT_EQ(saver->Stderr(), std::string("rupomosaver: closed by ") +
                                 (key ? "a key" : ending == Ending::FourthMotion ? "a pointer motion" : "a click") + "\n");
}

INSTANTIATE_TEST_SUITE_P(Input, SaverInputTest,
                         ::testing::Values(Ending::Key, Ending::Click, Ending::KeyAfterThreeMotions, Ending::FourthMotion,
                                           Ending::KeyOfALaterKeyboard, Ending::ClickOfALaterPointer),
                         [](const ::testing::TestParamInfo<Ending>& param) { return Name(param.param); });

// A client may hide the pointer only once it is over its surface, which on
// sway takes a motion after the surface appears. The headless output draws
// the pointer into its pixels, so the saver's copy of the desktop holds it
// where it was at the start: it is looked for where it moves to.
TEST_F(SwaySaverTest, ThePointerIsHiddenOverTheSaverFromItsFirstMotion) {
  constexpr int kX = 400, kY = 200;
  VirtualPointer pointer(sway_->SocketPath());
  const render::Image desktop = sway_->Background(0);
  auto around = [&](const render::Image& shot) {
    std::size_t differ = 0;
    for (int y = kY; y < kY + 32; ++y)
      for (int x = kX; x < kX + 32; ++x) differ += shot.At(x, y) != desktop.At(x, y) ? 1 : 0;
    return differ;
  };
  ASSERT_TRUE(pointer.MoveTo(kX, kY, kOutputWidth, kOutputHeight));
  ASSERT_GT(around(sway_->Screenshot(0)), 0u) << "no pointer to hide";
  ASSERT_TRUE(pointer.MoveTo(kX - 300, kY - 100, kOutputWidth, kOutputHeight));
  ASSERT_EQ(around(sway_->Screenshot(0)), 0u);
  // Few characters, far from the pointer's spot.
  auto saver = StartDrawing("30", "100");
  ASSERT_TRUE(pointer.Move(300, 100));
  EXPECT_TRUE(WaitUntil([&] { return around(sway_->Screenshot(0)) == 0 || !saver->Running(); }) && saver->Running())
      << saver->Stderr();
  saver->Signal(SIGTERM);
  ExpectEndedWithin(*saver, 1000);
}

TEST_F(SwaySaverTest, TerminationSignalsEndItWithinASecond) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    auto saver = StartDrawing();
    saver->Signal(signal);
    ExpectEndedWithin(*saver, 1000);
  }
}

class CompositorLossTest : public SwaySaverTest, public ::testing::WithParamInterface<bool> {};

// Killed, sway drops the connection; ended by SIGTERM, it first closes the
// saver's surfaces.
TEST_P(CompositorLossTest, EndsTheSaverWithinASecond) {
  auto saver = StartDrawing();
  if (GetParam()) {
    sway_->Kill();
  } else {
    sway_->Signal(SIGTERM);
  }
  ExpectEndedWithin(*saver, 1000);
}

INSTANTIATE_TEST_SUITE_P(Sway, CompositorLossTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Killed" : "Terminated";
                         });

// The hack modes draw into a daemon's X window: X11 even with a compositor
// that answers.
TEST_F(SwaySaverTest, HackModesStayOnX11) {
  ProcessOptions options = WaylandOptions(*sway_, {"--root", "--interval", "30"});
  options.UnsetEnv.clear();
  options.SetEnv["DISPLAY"] = server_.Display();
  options.SetEnv["XSCREENSAVER_WINDOW"] = std::to_string(client_->Root());
  Process hack(options);
  // Drawing on the root window: the X screen's picture changes.
  const x11test::Screenshot before = client_->Grab();
  EXPECT_TRUE(WaitUntil([&] { return client_->Grab().Pixels != before.Pixels || !hack.Running(); }, 15000));
  EXPECT_TRUE(hack.Running()) << hack.Stderr();
  // A hack ends by the signal that ended it.
  hack.Signal(SIGTERM);
  EXPECT_EQ(hack.Wait(1000).value_or(-1000), -SIGTERM) << hack.Stderr();
  EXPECT_EQ(DifferentPixels(sway_->Screenshot(0), sway_->Background(0)), 0u) << "the hack drew on Wayland";
}

// The settings dialog needs no X server: GTK draws it on the compositor,
// and it shows there as a window of its own until it is asked to end.
TEST_F(SwaySaverTest, TheSettingsDialogOpensOnTheCompositor) {
  const std::string kDialog = "\"name\": \"RupomoSaver Settings\"";
  Process dialog(WaylandOptions(*sway_, {}));
  ASSERT_TRUE(WaitUntil([&] { return sway_->Count("get_tree", kDialog) == 1 || !dialog.Running(); }, 15000))
      << dialog.Stderr();
  ASSERT_TRUE(dialog.Running()) << dialog.Stderr();
  dialog.Signal(SIGTERM);
  // The one-second limit is the saver's; GTK's teardown (and, in the
  // sanitizer build, the leak check over GTK's heap) may take longer.
  ExpectEndedWithin(dialog, 5000);
  EXPECT_EQ(sway_->Count("get_tree", kDialog), 0u);
}

// Two outputs side by side: on the left one at scale 2 (a 1280 x 720 mode,
// 640 x 360 in the layout) a picture of 2 x 2 squares, which any sharp
// scaling keeps and any smoothing blurs; on the right one at scale 1, the
// pattern's next part.
class TwoOutputsTest : public WaylandProgramFixture {};

TEST_F(TwoOutputsTest, EachShowsItsOwnPartSharpAndCoversIt) {
  const SwayOutput left{2 * kOutputWidth, 2 * kOutputHeight, 2, 0, 0, Pattern(2 * kOutputWidth, 2 * kOutputHeight, 2), 0};
  const SwayOutput right{kOutputWidth, kOutputHeight, 1, kOutputWidth, 0, Pattern(kOutputWidth, kOutputHeight, 1, kOutputWidth), 0};
  SwayServer sway({left, right});
  ASSERT_TRUE(sway.Ready());
  // Characters come in from the left: a fast timer brings them to the right
  // output soon.
  auto saver = StartSaver(sway, "10", "5");
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(WaitUntil(
        [&] { return !saver->Running() || ShowsCharactersOnItsPicture(sway.Screenshot(i), sway.Background(i)); },
        20000))
        << SwayServer::OutputName(i) << " " << saver->Stderr();
  }
  ASSERT_TRUE(saver->Running()) << saver->Stderr();

  // Covered: a window opened on each output stays under the saver.
  const std::string kWindow = "\"app_id\": \"org.freedesktop.weston.simple-shm\"";
  std::vector<std::unique_ptr<Process>> windows;
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(sway.Swaymsg({"focus", "output", SwayServer::OutputName(i)}), 0);
    windows.push_back(sway.StartClient({"/usr/bin/weston-simple-shm"}));
    ASSERT_TRUE(WaitUntil([&] { return sway.Count("get_tree", kWindow) == i + 1; }))
        << "no window opened: " << windows.back()->Stderr();
  }
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(ShowsCharactersOnItsPicture(sway.Screenshot(i), sway.Background(i)))
        << SwayServer::OutputName(i) << " shows the window";
  saver->Signal(SIGTERM);
  EXPECT_EQ(saver->Wait(1000).value_or(-1000), 0) << saver->Stderr();
  // The windows were there to be seen, once the compositor has drawn the
  // outputs again without the saver.
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(WaitUntil([&] {
      return DifferentPixels(sway.Screenshot(i), sway.Background(i)) > sway.Background(i).Pixels.size() / 10;
    })) << SwayServer::OutputName(i);
}

}  // namespace
}  // namespace rupomo::wltest
