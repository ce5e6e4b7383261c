// `rupomosaver --idle` end to end on Xvfb, whose MIT-SCREEN-SAVER extension
// is the idle source: the saver comes after the wait and not before, input
// ends it and the wait starts over, what holds the X server's saver off holds
// it off, a second watcher replaces the first, SIGTERM and the server's end
// end everything, and where it cannot watch it says why.
#include <X11/Xatom.h>
#include <X11/extensions/scrnsaver.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "IdleProgram.h"
#include "ProgramFixture.h"

namespace rupomo::x11test {
namespace {

using idletest::Alive;
using idletest::ChildrenOf;
using idletest::kNotBeforeMs;
using idletest::kWaitMinutes;
using idletest::MsSince;
using Clock = std::chrono::steady_clock;

class IdleOnX11 : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    idletest::CopyWatcherBeside(folder_);
  }
  std::unique_ptr<Process> StartWatcher(const std::string& minutes) {
    ProcessOptions options = Options({"--idle", minutes});
    // X11 alone: no compositor, no session bus.
    options.UnsetEnv.insert(options.UnsetEnv.end(), {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    auto watcher = std::make_unique<Process>(options);
    // Watching once it has said so.
    EXPECT_TRUE(WaitUntil([&] { return watcher->Stderr().find("without input") != std::string::npos; }, 10000))
        << watcher->Stderr();
    return watcher;
  }
  bool SaverShown(int milliseconds) { return WaitForWindow(kSaverTitle, milliseconds) != 0; }
  bool SaverGone(int milliseconds = 5000) {
    return WaitUntil([&] {
      const ::Window saver = client_->FindByName(kSaverTitle);
      return saver == 0 || !client_->Viewable(saver);
    }, milliseconds);
  }
};

TEST_F(IdleOnX11, StartsAfterTheWaitEndsOnInputStartsAgainAndEndsWithItsSaverOnSigterm) {
  const auto start = Clock::now();
  auto watcher = StartWatcher(kWaitMinutes);
  EXPECT_NE(watcher->Stderr().find("X11 MIT-SCREEN-SAVER"), std::string::npos) << watcher->Stderr();
  ASSERT_TRUE(SaverShown(10000));
  EXPECT_GE(MsSince(start), kNotBeforeMs);
  const std::vector<pid_t> savers = ChildrenOf(watcher->Pid());
  ASSERT_EQ(savers.size(), 1u);

  // A key ends the saver; the watcher stays and waits the whole wait again.
  ASSERT_EQ(client_->Xdotool({"key", "space"}), 0);
  const auto input = Clock::now();
  ASSERT_TRUE(SaverGone());
  EXPECT_TRUE(watcher->Running());
  ASSERT_TRUE(SaverShown(10000));
  EXPECT_GE(MsSince(input), kNotBeforeMs);
  EXPECT_EQ(ChildrenOf(watcher->Pid()).size(), 1u);
  // The server's own saver turns on again a wait later: ours stays.
  EXPECT_FALSE(SaverGone(2500));
  EXPECT_EQ(ChildrenOf(watcher->Pid()).size(), 1u);

  // SIGTERM while the saver shows: both end within a second, status 0.
  idletest::ExpectSigtermEndsWatcherAndSaver(*watcher);
  EXPECT_TRUE(SaverGone(1000));
}

TEST_F(IdleOnX11, SecondWatcherReplacesTheFirstAndSignalsEndItWhileItWaits) {
  // The user's own settings of the server's saver, which the watchers put
  // back when they end.
  XSetScreenSaver(client_->Dpy(), 1234, 56, PreferBlanking, DontAllowExposures);
  XSync(client_->Dpy(), False);
  auto first = StartWatcher("10");
  auto second = StartWatcher("10");
  EXPECT_EQ(first->Wait(2000), 0) << first->Stderr();
  EXPECT_TRUE(second->Running());
  for (int signal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto watcher = StartWatcher("10");
    const auto sent = Clock::now();
    watcher->Signal(signal);
    EXPECT_EQ(watcher->Wait(1000), 0);
    EXPECT_LE(MsSince(sent), 1000);
  }
  // The last one replaced the second.
  EXPECT_EQ(second->Wait(2000), 0);
  int timeout = 0, interval = 0, blanking = 0, exposures = 0;
  XGetScreenSaver(client_->Dpy(), &timeout, &interval, &blanking, &exposures);
  EXPECT_EQ(timeout, 1234);
  EXPECT_EQ(interval, 56);
  EXPECT_EQ(blanking, PreferBlanking);
  EXPECT_EQ(exposures, DontAllowExposures);
}

TEST_F(IdleOnX11, WhatHoldsTheServersSaverOffHoldsItOff) {
  Display* player = XOpenDisplay(server_.Display().c_str());
  ASSERT_NE(player, nullptr);
  auto watcher = StartWatcher(kWaitMinutes);
  // A video player resetting the server's saver now and then...
  const auto resetting = Clock::now();
  while (MsSince(resetting) < 2600) {
    XResetScreenSaver(player);
    XFlush(player);
    EXPECT_FALSE(SaverShown(500));
  }
  // ...then one suspending it.
  XScreenSaverSuspend(player, True);
  XResetScreenSaver(player);
  XFlush(player);
  EXPECT_FALSE(SaverShown(2600));
  XScreenSaverSuspend(player, False);
  XFlush(player);
  EXPECT_TRUE(SaverShown(10000));
  XCloseDisplay(player);
  watcher->Signal(SIGTERM);
  EXPECT_EQ(watcher->Wait(1000), 0);
}

TEST_F(IdleOnX11, InhibitorsOnTheSessionBusHoldItOffWhereNobodyElseKeepsThem) {
  // The session's bus, private to the test; nobody offers
  // org.freedesktop.ScreenSaver on it, so the watcher does.
  const std::string socket = folder_ + "/bus";
  ProcessOptions busOptions;
  busOptions.Args = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket};
  Process bus(busOptions);
  ASSERT_TRUE(WaitUntil([&] { return access(socket.c_str(), F_OK) == 0; }));
  const std::string address = "unix:path=" + socket;
  ProcessOptions options = Options({"--idle", kWaitMinutes});
  options.UnsetEnv.push_back("WAYLAND_DISPLAY");
  options.SetEnv["DBUS_SESSION_BUS_ADDRESS"] = address;
  Process watcher(options);
  ASSERT_TRUE(WaitUntil([&] { return watcher.Stderr().find("without input") != std::string::npos; }));

  ProcessOptions playerOptions;
  playerOptions.Args = {RUPOMO_SCREENSAVER_INHIBITOR};
  playerOptions.SetEnv["DBUS_SESSION_BUS_ADDRESS"] = address;
  Process player(playerOptions);
  ASSERT_TRUE(WaitUntil([&] { return player.Stderr().find("inhibiting") != std::string::npos; })) << player.Stderr();
  EXPECT_FALSE(SaverShown(2600));
  player.Signal(SIGUSR1);
  ASSERT_TRUE(WaitUntil([&] { return player.Stderr().find("released") != std::string::npos; })) << player.Stderr();
  const auto released = Clock::now();
  ASSERT_TRUE(SaverShown(10000));
  EXPECT_GE(MsSince(released), kNotBeforeMs);
  idletest::ExpectSigtermEndsWatcherAndSaver(watcher);
}

TEST_F(IdleOnX11, NoSaverWhileAnotherInstanceOfTheProgramRuns) {
  // The password notice holds the program's instance lock, as an open
  // settings dialog or a saver started by hand does.
  auto notice = Start({"/a"});
  ASSERT_NE(WaitForWindow(kMessageBoxTitle), 0u) << notice->Stderr();
  auto watcher = StartWatcher(kWaitMinutes);
  EXPECT_FALSE(WaitUntil([&] { return !ChildrenOf(watcher->Pid()).empty(); }, 2600));
  notice->Signal(SIGTERM);
  EXPECT_EQ(notice->Wait(2000), 0);
  watcher->Signal(SIGTERM);
  EXPECT_EQ(watcher->Wait(1000), 0);
}

TEST_F(IdleOnX11, ServerGoingAwayEndsTheWatcherAndItsSaver) {
  auto watcher = StartWatcher(kWaitMinutes);
  ASSERT_TRUE(SaverShown(10000));
  const pid_t saver = ChildrenOf(watcher->Pid()).at(0);
  client_.reset();
  const auto killed = Clock::now();
  server_.Kill();
  EXPECT_EQ(watcher->Wait(1000), 0) << watcher->Stderr();
  EXPECT_LE(MsSince(killed), 1000);
  EXPECT_TRUE(WaitUntil([&] { return !Alive(saver); }, 500));
}

TEST_F(IdleOnX11, RefusesWithOneLineWhereItCannotWatch) {
  // XScreenSaver's daemon marks the root while it runs; the mark stands in
  // for the daemon here (XScreenSaverDaemonTest runs the real one).
  const Atom version = XInternAtom(client_->Dpy(), "_SCREENSAVER_VERSION", False);
  const char text[] = "6.06";
  XChangeProperty(client_->Dpy(), client_->Root(), version, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text), sizeof text - 1);
  XSync(client_->Dpy(), False);
  XvfbServer bare(320, 240, {"-extension", "MIT-SCREEN-SAVER"});
  ASSERT_TRUE(bare.Running());

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string display;
    const char* says;
  } cases[] = {
      {"XScreenSaver runs", {"--idle", "1"}, server_.Display(), "XScreenSaver already runs the savers"},
      {"no MIT-SCREEN-SAVER", {"--idle", "1"}, bare.Display(), "without the MIT-SCREEN-SAVER extension"},
      {"no display", {"--idle", "1"}, "", "no idle source in this session: no Wayland compositor, no X display"},
      {"zero minutes", {"--idle", "0"}, server_.Display(), "--idle needs a number of minutes"},
      {"not a number", {"--idle", "ten"}, server_.Display(), "--idle needs a number of minutes"},
      {"no number", {"--idle"}, server_.Display(), "--idle needs a number of minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions options = Options(c.args);
    options.UnsetEnv.insert(options.UnsetEnv.end(), {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    if (c.display.empty()) {
      options.SetEnv.erase("DISPLAY");
      options.UnsetEnv.push_back("DISPLAY");
    } else {
      options.SetEnv["DISPLAY"] = c.display;
    }
    Process watcher(options);
    EXPECT_EQ(watcher.Wait(10000), 1);
    const std::string said = watcher.Stderr();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  }
}

}  // namespace
}  // namespace rupomo::x11test
