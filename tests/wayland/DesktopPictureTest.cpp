// The desktop's own picture where the compositor lends clients no screen
// copy: on headless Mutter through its screen cast (with PipeWire and
// WirePlumber in the session), on headless KWin through ScreenShot2 when the
// program's desktop entry grants it, and black within the deadline when the
// desktop's interface never answers. The saver runs as the session's user,
// from a copy in the session's runtime folder, on the session's bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "WaylandProgram.h"

namespace rupomo::wltest {
namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A few characters on the picture, the rest of it pixel for pixel as it was.
bool ShowsCharactersOn(const render::Image& shot, const render::Image& picture) {
  const std::size_t differ = DifferentPixels(shot, picture);
  return differ > 0 && differ < picture.Pixels.size() / 10;
}

// Characters on black: nearly all black, yet not all.
bool ShowsCharactersOnBlack(const render::Image& shot) {
  const std::size_t black = BlackPixels(shot);
  return !shot.Pixels.empty() && black < shot.Pixels.size() && black > shot.Pixels.size() * 9 / 10;
}

class DesktopPictureTest : public WaylandProgramFixture {
 protected:
  // The saver (/s) as the session's user runs it. Its folder is not the
  // user's to write: its settings are the user's own (~/.config).
  std::unique_ptr<Process> StartSessionSaver(const Compositor& session, const std::string& program,
                                             const std::string& interval) {
    for (const char* folder : {"/.config", "/.config/rupomosaver"}) mkdir((session.Runtime() + folder).c_str(), 0755);
    session.WriteFile(".config/rupomosaver/rupomosaver.INI", SettingsBytes(interval, "5"));
    ProcessOptions options = session.ClientOptions({program, "/s"});
    options.SetEnv["RUPOMOSAVER_SAY_END"] = "1";
    options.SetEnv["LANG"] = "C.UTF-8";
    options.UnsetEnv.insert(options.UnsetEnv.end(), {"LANGUAGE", "LC_ALL", "LC_MESSAGES"});
    options.SetEnv["LSAN_OPTIONS"] = std::string("suppressions=") + RUPOMO_LSAN_SUPPRESSIONS_FILE;
    return std::make_unique<Process>(options);
  }

  static void ExpectEndsOnSigterm(Process& saver, int milliseconds = 1000) {
    saver.Signal(SIGTERM);
    const auto start = Clock::now();
    EXPECT_EQ(saver.Wait(milliseconds).value_or(-1000), 0) << saver.Stderr();
    RecordProperty("sigterm_ms", static_cast<int>(MillisecondsSince(start)));
  }
};

// Every frame the screen cast shows is the renderer's frame of a later tick
// over Mutter's own picture (its background), and a key typed through
// Mutter's remote desktop ends the saver.
TEST_F(DesktopPictureTest, OnMutterTheRenderersFramesRunOverTheScreenCastsPictureAndAKeyEndsIt) {
  MutterServer mutter(kOutputWidth, kOutputHeight, true);
  ASSERT_TRUE(mutter.Ready()) << "no frame from Mutter's screen cast";
  const std::string ready = mutter.Runtime() + "/keys-ready";
  auto keys = mutter.StartClient({mutter.Runtime() + "/bin/wayland_desktop_helper", "keys", ready});
  ASSERT_TRUE(WaitUntil([&] { return FileExists(ready) || !keys->Running(); }, 10000) && keys->Running())
      << keys->Stderr();
  const render::Image desktop = mutter.DesktopShot();
  ASSERT_EQ(desktop.Width, kOutputWidth);
  ASSERT_GT(DifferentPixels(desktop, render::Image(kOutputWidth, kOutputHeight)), desktop.Pixels.size() / 2)
      << "Mutter's background is black";

  const std::string program = mutter.InstallProgram(program_, "rupomosaver");
  constexpr int kFrames = 4;
  constexpr int kInterval = 500;
  const auto start = Clock::now();
  auto saver = StartSessionSaver(mutter, program, std::to_string(kInterval));
  // Before the first frame, Mutter's window-map animation fades the saver's
  // black in: those pictures are not the saver's frames. On a busy machine
  // the first shot with characters can still be the fade's last step (the
  // characters a shade off), so the frames that count start after it.
  std::vector<render::Image> frames =
      CollectFrames([&] { return mutter.DesktopShot(); }, desktop,
                    [&](const render::Image& shot) { return ShowsCharactersOn(shot, desktop); }, kFrames + 1, *saver);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames + 1)) << saver->Stderr();
  frames.erase(frames.begin());
  const long long elapsed = MillisecondsSince(start);

  keys->Signal(SIGUSR1);
  EXPECT_EQ(saver->Wait(5000).value_or(-1000), 0) << saver->Stderr();
  EXPECT_EQ(saver->Stderr(), "rupomosaver: closed by a key\n");

  ExpectLaterTicksOfTheRenderer(folder_, desktop, frames, elapsed, kInterval);
}

// KWin lends its screenshots to the saver only through the program's desktop
// entry: with it, the characters run over the desktop (a window of a
// picture); without it, over black, and one line says how to get the
// picture.
class KWinPictureTest : public DesktopPictureTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KWinPictureTest, ShowsTheDesktopOnlyWithTheProgramsDesktopEntry) {
  const bool granted = GetParam();
  KWinServer kwin(kOutputWidth, kOutputHeight, program_, granted);
  ASSERT_TRUE(kwin.Ready()) << "the tests' helper got no screenshot from KWin";
  kwin.WritePicture("window.png", Pattern(kOutputWidth / 2, kOutputHeight / 2, 4));
  auto window = kwin.StartClient({"/usr/bin/weston-image", kwin.Runtime() + "/window.png"});
  render::Image before;
  ASSERT_TRUE(WaitUntil([&] {
    before = kwin.DesktopShot();
    return BlackPixels(before) < before.Pixels.size() / 2;
  }, 15000)) << "the picture's window does not show";

  auto saver = StartSessionSaver(kwin, kwin.Saver(), "30");
  render::Image shot;
  EXPECT_TRUE(WaitUntil(
      [&] {
        shot = kwin.DesktopShot();
        return (granted ? ShowsCharactersOn(shot, before) : ShowsCharactersOnBlack(shot)) || !saver->Running();
      },
      15000) && saver->Running())
      << saver->Stderr();
  if (::testing::Test::HasFailure() && !shot.Pixels.empty())
    FromImage(shot).WritePpm(folder_ + "/../rupomo-kwin-" + (granted ? "granted" : "refused") + ".ppm");
  ExpectEndsOnSigterm(*saver);
  EXPECT_EQ(saver->Stderr(), granted ? std::string()
                                     : std::string("rupomosaver: KDE Plasma gives the desktop's picture only to an "
                                                   "installed program whose desktop file grants "
                                                   "org.kde.KWin.ScreenShot2 (the package's does): the saver shows "
                                                   "black instead\n"));
}

INSTANTIATE_TEST_SUITE_P(Entry, KWinPictureTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& entry) {
                           return entry.param ? "Granted" : "NotGranted";
                         });

// A desktop whose screen cast never answers (a stand-in owns its name on the
// session's bus): the saver shows black within its deadline, and a SIGTERM
// while it waits ends it within a second.
class SilentDesktopTest : public DesktopPictureTest {
 protected:
  void SetUp() override {
    DesktopPictureTest::SetUp();
    weston_ = std::make_unique<WestonServer>(
        kOutputWidth, kOutputHeight, 0x13579B,
        std::vector<std::string>{"$XDG_RUNTIME_DIR/bin/wayland_desktop_helper", "silent", "$XDG_RUNTIME_DIR/called"});
    ASSERT_TRUE(weston_->Ready());
    called_ = weston_->Runtime() + "/called";
    sessionProgram_ = weston_->InstallProgram(program_, "rupomosaver");
  }

  // The saver, once it waits for the screen cast.
  std::unique_ptr<Process> StartWaitingSaver(Clock::time_point& calledAt) {
    auto saver = StartSessionSaver(*weston_, sessionProgram_, "30");
    EXPECT_TRUE(WaitUntil([&] { return FileExists(called_) || !saver->Running(); }, 10000) && saver->Running())
        << saver->Stderr();
    calledAt = Clock::now();
    return saver;
  }

  std::unique_ptr<WestonServer> weston_;
  std::string called_;
  std::string sessionProgram_;
};

TEST_F(SilentDesktopTest, TheSaverShowsBlackWithinTheDeadline) {
  Clock::time_point calledAt;
  auto saver = StartWaitingSaver(calledAt);
  ASSERT_TRUE(WaitUntil([&] { return ShowsCharactersOnBlack(weston_->Screenshot()) || !saver->Running(); }, 10000) &&
              saver->Running())
      << saver->Stderr();
  // The deadline is a second; a screenshot of Weston's takes a while more.
  const long long shown = MillisecondsSince(calledAt);
  RecordProperty("shown_ms", static_cast<int>(shown));
  EXPECT_LT(shown, 2500);
  ExpectEndsOnSigterm(*saver);
  EXPECT_EQ(saver->Stderr(), "");
}

TEST_F(SilentDesktopTest, ASigtermWhileItWaitsEndsTheSaverWithinASecond) {
  Clock::time_point calledAt;
  auto saver = StartWaitingSaver(calledAt);
  ExpectEndsOnSigterm(*saver, 1000);
}

}  // namespace
}  // namespace rupomo::wltest
