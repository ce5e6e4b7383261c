// `rupomosaver --idle` end to end on headless sway 1.7, whose idle source is
// org_kde_kwin_idle: the saver comes after the wait and not before, a key
// ends it and the wait starts over, a client's idle inhibitor on a shown
// window holds it off until released, swaylock coming while the saver shows
// is seen at once, and the compositor's end ends the watcher and its saver.
// One sway serves the cases in turn.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "IdleWayland.h"

namespace rupomo::wltest {
namespace {

constexpr int kWidth = 320, kHeight = 240;

class IdleOnSway : public IdleCompositorFixture {
 protected:
  std::unique_ptr<Process> StartWatcher(const Compositor& sway) {
    auto watcher = std::make_unique<Process>(OnCompositor(sway, {"--idle", kWaitMinutes}));
    EXPECT_TRUE(WaitUntil([&] { return watcher->Stderr().find("without input") != std::string::npos; }))
        << watcher->Stderr();
    return watcher;
  }
  // The saver runs and covers the output (it shows something other than
  // the plain background).
  bool SaverShown(SwayServer& sway, Process& watcher, int milliseconds) {
    const render::Image background = sway.Background(0);
    return WaitUntil([&] {
      return ChildrenOf(watcher.Pid()).size() == 1 && sway.Screenshot(0).Pixels != background.Pixels;
    }, milliseconds);
  }
  bool SaverGone(Process& watcher, int milliseconds = 5000) {
    return WaitUntil([&] { return ChildrenOf(watcher.Pid()).empty(); }, milliseconds);
  }
};

TEST_F(IdleOnSway, StartsAfterTheWaitKeysEndItInhibitorsHoldItOffLockersShowAndTheCompositorsEndEndsIt) {
  SwayOutput output;
  output.Width = kWidth;
  output.Height = kHeight;
  SwayServer sway({output});
  ASSERT_TRUE(sway.Ready());
  ASSERT_TRUE(sway.HoldKeyboard());
  const auto start = Clock::now();
  auto watcher = StartWatcher(sway);
  EXPECT_NE(watcher->Stderr().find("org_kde_kwin_idle"), std::string::npos) << watcher->Stderr();

  // After the wait, not before; a key ends it and the wait starts over.
  ASSERT_TRUE(SaverShown(sway, *watcher, 10000)) << watcher->Stderr();
  EXPECT_GE(MsSince(start), kNotBeforeMs);
  ASSERT_EQ(sway.Type({"-k", "space"}), 0);
  const auto key = Clock::now();
  ASSERT_TRUE(SaverGone(*watcher));
  ASSERT_TRUE(SaverShown(sway, *watcher, 10000));
  EXPECT_GE(MsSince(key), kNotBeforeMs);
  ASSERT_EQ(sway.Type({"-k", "space"}), 0);
  ASSERT_TRUE(SaverGone(*watcher));

  {
    // A player's window with an idle inhibitor holds it off; once it goes,
    // the saver comes a whole wait later.
    Process player(ClientOn(sway, RUPOMO_INHIBITOR_CLIENT));
    ASSERT_TRUE(WaitUntil([&] { return player.Stderr().find("inhibiting") != std::string::npos; })) << player.Stderr();
    EXPECT_FALSE(WaitUntil([&] { return !ChildrenOf(watcher->Pid()).empty(); }, 2600));
    player.Signal(SIGTERM);
    player.Wait(2000);
  }
  const auto released = Clock::now();
  ASSERT_TRUE(SaverShown(sway, *watcher, 10000));
  EXPECT_GE(MsSince(released), kNotBeforeMs);

  {
    // A locker (swaylock 1.7: a layer surface and the input inhibitor) that
    // comes while the saver shows stays under it, and the saver keeps the
    // keyboard: nothing tells the saver apart from a focus that moves. The
    // idle tool's command ends the saver first (`pkill -x rupomosaver;
    // swaylock`; here only this test's saver): the lock shows at once, and
    // the watcher starts no saver over it.
    const pid_t saver = ChildrenOf(watcher->Pid()).at(0);
    ASSERT_EQ(kill(saver, SIGTERM), 0);
    auto lock = sway.StartClient({"/usr/bin/swaylock", "-c", "00ff00"});
    const auto green = [&] {
      const render::Image shot = sway.Screenshot(0);
      return !shot.Pixels.empty() &&
             std::all_of(shot.Pixels.begin(), shot.Pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) == 0x00ff00; });
    };
    EXPECT_TRUE(WaitUntil(green, 3000)) << "the lock is seen";
    EXPECT_TRUE(SaverGone(*watcher, 1000));
    EXPECT_FALSE(WaitUntil([&] { return !ChildrenOf(watcher->Pid()).empty(); }, 2500)) << "no saver over the lock";
    lock->Signal(SIGKILL);
    ASSERT_EQ(sway.Type({"-k", "space"}), 0);
    ASSERT_TRUE(SaverShown(sway, *watcher, 10000));
  }

  // The compositor's end ends the watcher and its saver within a second.
  const pid_t saver = ChildrenOf(watcher->Pid()).at(0);
  const auto killed = Clock::now();
  sway.Kill();
  EXPECT_EQ(watcher->Wait(1000), 0) << watcher->Stderr();
  EXPECT_LE(MsSince(killed), 1000);
  EXPECT_TRUE(WaitUntil([&] { return !Alive(saver); }, 500));
}

}  // namespace
}  // namespace rupomo::wltest
