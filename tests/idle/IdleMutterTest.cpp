// `rupomosaver --idle` on headless Mutter, GNOME's compositor, which offers
// no Wayland idle protocol: the watcher takes Mutter's IdleMonitor on the
// session bus, and gnome-session's idle inhibitors (a stand-in here, on the
// same private bus) hold the saver off until released, after which it comes
// a whole wait later. SIGTERM ends the watcher and its saver.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "IdleWayland.h"

namespace rupomo::wltest {
namespace {

// Mutter's session bus: in the environment of the mutter that
// dbus-run-session started.
std::string BusOf(pid_t session) {
  for (const pid_t child : ChildrenOf(session)) {
    std::error_code error;
    if (std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error).filename() != "mutter")
      continue;
    std::ifstream environ("/proc/" + std::to_string(child) + "/environ");
    std::string entry;
    while (std::getline(environ, entry, '\0')) {
      if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) return entry.substr(25);
    }
  }
  return "";
}

// Headless Mutter as MutterServer starts it, with its test-only call that
// resets the idle time as input does (MUTTER_DEBUG_RESET_IDLETIME): the
// headless seat takes no input from the tests without a remote-desktop
// session, and the saver's own input is proved on the other compositors.
class IdleMutterServer : public Compositor {
 public:
  IdleMutterServer(int width, int height) {
    Start({"/usr/bin/dbus-run-session", "--", "/usr/bin/mutter", "--wayland", "--headless", "--no-x11",
           "--virtual-monitor", std::to_string(width) + "x" + std::to_string(height), "--wayland-display=wayland-mutter"},
          {{"MUTTER_DEBUG_RESET_IDLETIME", "1"}}, "wayland-mutter");
    WaitForPicture([] { return true; });
  }
};

class IdleOnMutter : public IdleCompositorFixture {
 protected:
  void TearDown() override {
    chmod(folder_.c_str(), 0700);
    ProgramFixture::TearDown();
  }
  // A program of the session's user (Mutter's session bus takes no other),
  // on Mutter and its bus; the program's folder is opened to it.
  ProcessOptions OnMutter(const Compositor& mutter, const std::string& bus, const std::vector<std::string>& args) const {
    EXPECT_EQ(chmod(folder_.c_str(), 0755), 0);
    ProcessOptions options = mutter.ClientOptions(args);
    options.SetEnv["DBUS_SESSION_BUS_ADDRESS"] = bus;
    options.SetEnv["LANG"] = "C.UTF-8";
    return options;
  }
  // What input does to Mutter's idle time, without a seat.
  int ResetIdletime(const Compositor& mutter, const std::string& bus) {
    ProcessOptions options = OnMutter(mutter, bus, {});
    options.Args = {"/usr/bin/gdbus", "call", "--session", "--dest", "org.gnome.Mutter.IdleMonitor", "--object-path",
                    "/org/gnome/Mutter/IdleMonitor/Core", "--method", "org.gnome.Mutter.IdleMonitor.ResetIdletime"};
    Process call(options);
    const int status = call.Wait(5000).value_or(-1);
    if (status != 0) ADD_FAILURE() << "gdbus: " << call.Stderr();
    return status;
  }
  bool SaverRuns(Process& watcher, int milliseconds) {
    return WaitUntil([&] { return ChildrenOf(watcher.Pid()).size() == 1; }, milliseconds);
  }
};

TEST_F(IdleOnMutter, StartsAfterTheWaitAndGnomeSessionsInhibitorHoldsItOffUntilReleased) {
  IdleMutterServer mutter(320, 240);
  ASSERT_TRUE(mutter.Ready());
  const std::string bus = BusOf(mutter.Pid());
  ASSERT_FALSE(bus.empty());

  ASSERT_EQ(ResetIdletime(mutter, bus), 0);
  const auto start = Clock::now();
  Process watcher(OnMutter(mutter, bus, {program_, "--idle", kWaitMinutes}));
  ASSERT_TRUE(WaitUntil([&] { return watcher.Stderr().find("without input") != std::string::npos; }))
      << watcher.Stderr();
  EXPECT_NE(watcher.Stderr().find("org.gnome.Mutter.IdleMonitor"), std::string::npos) << watcher.Stderr();
  ASSERT_TRUE(SaverRuns(watcher, 10000));
  EXPECT_GE(MsSince(start), kNotBeforeMs);

  // The saver ends; gnome-session holds an idle inhibitor when the session
  // turns idle again: no saver.
  kill(ChildrenOf(watcher.Pid()).at(0), SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return ChildrenOf(watcher.Pid()).empty(); }))
      << "children: " << DescribeChildren(watcher.Pid()) << "\nthe watcher said: " << watcher.Stderr();
  ProcessOptions standInOptions = OnMutter(mutter, bus, {});
  standInOptions.Args = {RUPOMO_SESSION_MANAGER_STAND_IN};
  Process standIn(standInOptions);
  ASSERT_TRUE(WaitUntil([&] { return standIn.Stderr().find("standing in") != std::string::npos; })) << standIn.Stderr();
  ASSERT_EQ(ResetIdletime(mutter, bus), 0);
  EXPECT_FALSE(SaverRuns(watcher, 2600));

  // Released: the saver comes a whole wait later.
  standIn.Signal(SIGUSR1);
  ASSERT_TRUE(WaitUntil([&] { return standIn.Stderr().find("released") != std::string::npos; }));
  const auto released = Clock::now();
  ASSERT_TRUE(SaverRuns(watcher, 10000));
  EXPECT_GE(MsSince(released), kNotBeforeMs);

  idletest::ExpectSigtermEndsWatcherAndSaver(watcher);
}

}  // namespace
}  // namespace rupomo::wltest
