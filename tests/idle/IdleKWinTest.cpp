// `rupomosaver --idle` on KWin 5.27 (--virtual), whose idle source is
// ext-idle-notify-v1: a client's idle inhibitor on a shown window holds the
// saver off, and once it goes the saver comes a whole wait later; SIGTERM
// ends the watcher and its saver. (Input and the compositor's end are proved
// on sway, Mutter and Xvfb.)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "Compositor.h"
#include "IdleProgram.h"
#include "ProgramFixture.h"

namespace rupomo::wltest {
namespace {

using idletest::Alive;
using idletest::ChildrenOf;
using idletest::kNotBeforeMs;
using idletest::kWaitMinutes;
using idletest::MsSince;
using x11test::WaitUntil;
using Clock = std::chrono::steady_clock;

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

class IdleOnKWin : public x11test::ProgramFixture {
 protected:
  IdleOnKWin() : ProgramFixture(320, 240) {}
  void SetUp() override {
    ProgramFixture::SetUp();
    idletest::CopyWatcherBeside(folder_);
  }
  ProcessOptions OnKWin(const Compositor& kwin, const std::vector<std::string>& args) const {
    const std::string link = folder_ + "/wayland-test";
    unlink(link.c_str());
    EXPECT_EQ(symlink(kwin.SocketPath().c_str(), link.c_str()), 0);
    ProcessOptions options = Options(args);
    options.SetEnv.erase("DISPLAY");
    options.UnsetEnv.insert(options.UnsetEnv.end(), {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    options.SetEnv["WAYLAND_DISPLAY"] = "wayland-test";
    return options;
  }
};

TEST_F(IdleOnKWin, AnInhibitorHoldsItOffAndOnceItGoesTheSaverComesAfterTheWait) {
  KWinServer kwin(320, 240);
  ASSERT_TRUE(kwin.Ready());
  ProcessOptions playerOptions = OnKWin(kwin, {});
  playerOptions.Args = {RUPOMO_INHIBITOR_CLIENT};
  auto player = std::make_unique<Process>(playerOptions);
  ASSERT_TRUE(WaitUntil([&] { return player->Stderr().find("inhibiting") != std::string::npos; })) << player->Stderr();

  Process watcher(OnKWin(kwin, {"--idle", kWaitMinutes}));
  ASSERT_TRUE(WaitUntil([&] { return watcher.Stderr().find("without input") != std::string::npos; }))
      << watcher.Stderr();
  EXPECT_NE(watcher.Stderr().find("ext-idle-notify-v1"), std::string::npos) << watcher.Stderr();
  EXPECT_FALSE(WaitUntil([&] { return !ChildrenOf(watcher.Pid()).empty(); }, 2600));

  player.reset();  // the player ends: its window and inhibitor go
  const auto released = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return ChildrenOf(watcher.Pid()).size() == 1; }, 10000)) << watcher.Stderr();
  EXPECT_GE(MsSince(released), kNotBeforeMs);

  const pid_t saver = ChildrenOf(watcher.Pid()).at(0);
  const auto term = Clock::now();
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Wait(1000), 0) << watcher.Stderr();
  EXPECT_LE(MsSince(term), 1000);
  EXPECT_TRUE(WaitUntil([&] { return !Alive(saver); }, 200));
}

}  // namespace
}  // namespace rupomo::wltest
