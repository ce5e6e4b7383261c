// `rupomosaver --idle` on KWin 5.27 (--virtual), whose idle source is
// ext-idle-notify-v1: a client's idle inhibitor on a shown window holds the
// saver off, and once it goes the saver comes a whole wait later; SIGTERM
// ends the watcher and its saver. (Input and the compositor's end are proved
// on sway, Mutter and Xvfb.)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "IdleWayland.h"

namespace rupomo::wltest {
namespace {

// KWin as the test user in a D-Bus session of its own, software-painted. The
// installed binary carries a file capability, which the switch to the test
// user refuses: a copy runs instead, under the name KWin needs.
class KWinServer : public Compositor {
 public:
  KWinServer(int width, int height) {
    const std::string folder = runtime_ + "/bin";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file("/usr/bin/kwin_wayland", folder + "/kwin_wayland");
    if (user_ && user_->Switch) {
      EXPECT_EQ(chown(folder.c_str(), user_->Uid, user_->Gid), 0);
      EXPECT_EQ(chown((folder + "/kwin_wayland").c_str(), user_->Uid, user_->Gid), 0);
    }
    Start({"/usr/bin/dbus-run-session", "--", folder + "/kwin_wayland", "--virtual", "--width", std::to_string(width),
           "--height", std::to_string(height), "--no-lockscreen", "--socket", "wayland-kwin"},
          {{"KWIN_COMPOSE", "Q"}}, "wayland-kwin");
    ready_ = Running() && !SocketPath().empty();
  }
};

using IdleOnKWin = IdleCompositorFixture;

TEST_F(IdleOnKWin, AnInhibitorHoldsItOffAndOnceItGoesTheSaverComesAfterTheWait) {
  KWinServer kwin(320, 240);
  ASSERT_TRUE(kwin.Ready());
  auto player = std::make_unique<Process>(ClientOn(kwin, RUPOMO_INHIBITOR_CLIENT));
  ASSERT_TRUE(WaitUntil([&] { return player->Stderr().find("inhibiting") != std::string::npos; })) << player->Stderr();

  Process watcher(OnCompositor(kwin, {"--idle", kWaitMinutes}));
  ASSERT_TRUE(WaitUntil([&] { return watcher.Stderr().find("without input") != std::string::npos; }))
      << watcher.Stderr();
  EXPECT_NE(watcher.Stderr().find("ext-idle-notify-v1"), std::string::npos) << watcher.Stderr();
  EXPECT_FALSE(WaitUntil([&] { return !ChildrenOf(watcher.Pid()).empty(); }, 2600));

  player.reset();  // the player ends: its window and inhibitor go
  const auto released = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return ChildrenOf(watcher.Pid()).size() == 1; }, 10000)) << watcher.Stderr();
  EXPECT_GE(MsSince(released), kNotBeforeMs);

  idletest::ExpectSigtermEndsWatcherAndSaver(watcher);
}

}  // namespace
}  // namespace rupomo::wltest
