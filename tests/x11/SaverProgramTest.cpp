// The saver mode of the real program on Xvfb: input ends it, the window
// above it is hidden and given back, signals end it soundly, one instance at
// a time, and no display means one line and status 1.
#include <gtest/gtest.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "ProgramFixture.h"

namespace rupomo::x11test {
namespace {

class SaverTest : public ProgramFixture {
 protected:
  // Starts the saver and waits until it covers the screen and holds the
  // keyboard and the pointer.
  // It says which input closed it (RUPOMOSAVER_SAY_END).
  std::unique_ptr<Process> StartSaver(const std::string& interval = "30", const std::string& frequency = "30") {
    WriteBytes(IniPath(), SettingsBytes(interval, frequency));
    ProcessOptions options = Options({"/s"});
    options.SetEnv["RUPOMOSAVER_SAY_END"] = "1";
    auto saver = std::make_unique<Process>(options);
    EXPECT_TRUE(WaitUntilReady()) << "stderr: " << saver->Stderr();
    return saver;
  }
  bool WaitUntilReady() {
    return WaitForWindow(kSaverTitle) != 0 &&
           WaitUntil([&] { return client_->KeyboardGrabbedByOther() && client_->PointerGrabbedByOther(); });
  }
  // Waits for the saver to show `count` new frames.
  bool WaitForFrames(int count) {
    for (int frame = 0; frame < count; ++frame) {
      const Screenshot shown = client_->Grab();
      if (!WaitUntil([&] { return client_->Grab().Pixels != shown.Pixels; })) return false;
    }
    return true;
  }
  void MovePointer(int x, int y) {
    ASSERT_EQ(client_->Xdotool({"mousemove", std::to_string(x), std::to_string(y)}), 0);
  }
  // The saver is gone and gave back everything it took; `closedBy` is the
  // input it says closed it ("" for none).
  void ExpectEndedCleanly(Process& saver, const std::string& closedBy = "") {
    EXPECT_EQ(saver.Wait(10000).value_or(-1000), 0) << "stderr: " << saver.Stderr();
    EXPECT_EQ(saver.Stderr(), closedBy.empty() ? "" : "rupomosaver: closed by " + closedBy + "\n");
    EXPECT_EQ(client_->FindByName(kSaverTitle), 0u);
    EXPECT_FALSE(client_->KeyboardGrabbedByOther());
    EXPECT_FALSE(client_->PointerGrabbedByOther());
  }
};

TEST_F(SaverTest, AKeyEndsItAndThePointerIsHiddenUntilThen) {
  MovePointer(300, 200);
  EXPECT_TRUE(client_->PointerVisible());
  auto saver = StartSaver();
  EXPECT_FALSE(client_->PointerVisible());
  ASSERT_EQ(client_->Xdotool({"key", "a"}), 0);
  ExpectEndedCleanly(*saver, "a key");
  EXPECT_TRUE(client_->PointerVisible());
}

TEST_F(SaverTest, AClickEndsIt) {
  auto saver = StartSaver();
  ASSERT_EQ(client_->Xdotool({"click", "1"}), 0);
  ExpectEndedCleanly(*saver, "a click");
}

// The key sent after three motions reaches the saver after them: the saver
// closed by that key handled the motions and ran on. Without the key, the
// fourth motion closes it.
TEST_F(SaverTest, ThreeMotionsLeaveItRunningAndTheFourthEndsIt) {
  for (const char* last : {"key", "motion"}) {
    SCOPED_TRACE(last);
    MovePointer(50, 50);
    auto saver = StartSaver();
    for (int i = 1; i <= 3; ++i) MovePointer(100 + 10 * i, 100);
    if (std::string(last) == "key") {
      ASSERT_EQ(client_->Xdotool({"key", "a"}), 0);
      ExpectEndedCleanly(*saver, "a key");
    } else {
      MovePointer(200, 100);
      ExpectEndedCleanly(*saver, "a pointer motion");
    }
  }
}

TEST_F(SaverTest, TerminationSignalsEndItWithStatusZero) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    auto saver = StartSaver();
    saver->Signal(signal);
    ExpectEndedCleanly(*saver);
  }
}

TEST_F(SaverTest, LosingTheDisplayEndsItWithoutACrash) {
  auto saver = StartSaver();
  client_.reset();  // the test's own connection dies with the server too
  server_.Kill();
  EXPECT_EQ(saver->Wait(10000).value_or(-1000), 0) << "stderr: " << saver->Stderr();
}

// Keys would reach the program under the saver, and no key could end it: a
// saver that cannot take the keyboard says so and ends, giving back the
// screen and the pointer.
TEST_F(SaverTest, AKeyboardHeldByAnotherProgramEndsItWithOneLine) {
  client_->PaintDesktop();
  ASSERT_EQ(XGrabKeyboard(client_->Dpy(), client_->Root(), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(client_->Dpy(), False);
  WriteBytes(IniPath(), SettingsBytes("30", "30"));
  auto saver = Start({"/s"});
  EXPECT_EQ(saver->Wait(20000).value_or(-1000), 1);
  EXPECT_EQ(saver->Stderr(), "rupomosaver: another program holds the keyboard: the saver cannot take it\n");
  XUngrabKeyboard(client_->Dpy(), CurrentTime);
  EXPECT_EQ(client_->FindByName(kSaverTitle), 0u);
  EXPECT_FALSE(client_->PointerGrabbedByOther());
  const Screenshot after = client_->Grab();
  for (const auto& [x, y] : {std::pair{0, 0}, {320, 240}, {639, 479}}) EXPECT_EQ(after.At(x, y), DesktopPattern(x, y));
}

// The server refuses the saver's window or its graphics context (a library
// preloaded into the saver sends the request in a form the server rejects):
// the saver says so with the server's reason in one line and ends with
// status 1, leaving the screen, the keyboard and the pointer as they were.
TEST_F(SaverTest, AWindowOrGraphicsContextTheServerRefusesEndsItWithOneLine) {
  client_->PaintDesktop();
  const struct {
    const char* Request;
    const char* Reason;
  } cases[] = {{"XCreateWindow", "(BadValue (integer parameter out of range for operation) in request 1)"},
               {"XCreateGC", "(BadDrawable (invalid Pixmap or Window parameter) in request 55)"}};
  WriteBytes(IniPath(), SettingsBytes("30", "30"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request);
    ProcessOptions options = Options({"/s"});
    options.SetEnv["LD_PRELOAD"] = RUPOMO_REFUSE_REQUESTS;
    options.SetEnv["RUPOMO_REFUSE"] = c.Request;
    Process saver(options);
    EXPECT_EQ(saver.Wait(10000).value_or(-1000), 1);
    // Made at 1x1, sized when shown.
    EXPECT_EQ(saver.Stderr(),
              "rupomosaver: cannot make the saver's window of 1x1 on display " + server_.Display() + " " + c.Reason + "\n");
    EXPECT_TRUE(client_->Stacking().empty());
    EXPECT_FALSE(client_->KeyboardGrabbedByOther());
    EXPECT_FALSE(client_->PointerGrabbedByOther());
    const Screenshot after = client_->Grab();
    for (const auto& [x, y] : {std::pair{0, 0}, {320, 240}, {639, 479}}) EXPECT_EQ(after.At(x, y), DesktopPattern(x, y));
  }
}

// The monitor powered down and lit again (a preloaded library answers for a
// server with DPMS, which Xvfb lacks): while it is dark the saver's ticks
// stop and it wakes about once a second, to ask; lit, its frames go on.
TEST_F(SaverTest, TicksStopWhileTheMonitorIsPoweredDownAndGoOnOnceLit) {
  const std::string state = IniPath() + ".dpms";
  // Renamed into place: the saver never reads half a word.
  const auto setMonitor = [&](const char* word) {
    WriteBytes(state + ".new", word);
    std::filesystem::rename(state + ".new", state);
  };
  setMonitor("on");
  WriteBytes(IniPath(), SettingsBytes("30", "30"));
  ProcessOptions options = Options({"/s"});
  options.SetEnv["LD_PRELOAD"] = RUPOMO_FAKE_DPMS;
  options.SetEnv["RUPOMO_DPMS_FILE"] = state;
  Process saver(options);
  ASSERT_TRUE(WaitUntilReady()) << saver.Stderr();
  // A tick every 30 ms.
  EXPECT_TRUE(WakesInASecond(saver.Pid(), 15, true));
  setMonitor("off");
  EXPECT_TRUE(WakesInASecond(saver.Pid(), 2, false)) << "the ticks go on while the monitor is dark";
  const Screenshot still = client_->Grab();
  setMonitor("on");
  EXPECT_TRUE(WakesInASecond(saver.Pid(), 15, true)) << "the ticks do not resume";
  EXPECT_TRUE(WaitUntil([&] { return client_->Grab().Pixels != still.Pixels; })) << "no new frame";
  ASSERT_TRUE(saver.Running()) << saver.Stderr();
  saver.Signal(SIGTERM);
  EXPECT_EQ(saver.Wait(5000).value_or(-1000), 0) << saver.Stderr();
  EXPECT_EQ(saver.Stderr(), "");
}

TEST_F(SaverTest, PasswordNoticeWaitsForOkOrASignal) {
  for (bool bySignal : {false, true}) {
    auto notice = Start({"/a", "1234"});
    // Drawn and still there: it waits for its button.
    ASSERT_NE(WaitForDrawnWindow(kMessageBoxTitle), 0u) << notice->Stderr();
    EXPECT_TRUE(notice->Running());
    if (bySignal)
      notice->Signal(SIGTERM);
    else
      ASSERT_EQ(client_->Xdotool({"key", "Return"}), 0);  // OK is its only button
    EXPECT_EQ(notice->Wait(10000).value_or(-1000), 0) << notice->Stderr();
  }
}

TEST_F(SaverTest, OneInstanceAtATimeAndTheNextStartWorks) {
  auto first = StartSaver();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/s"}, {"/c"}, {}, {"/a"}}) {
    auto second = Start(args);
    EXPECT_EQ(second->Wait(5000).value_or(-1000), 0) << (args.empty() ? "" : args[0]);
  }
  EXPECT_EQ(client_->Stacking().size(), 1u) << "only the first saver's window";
  ASSERT_EQ(client_->Xdotool({"key", "a"}), 0);
  ExpectEndedCleanly(*first, "a key");

  auto next = StartSaver();
  EXPECT_TRUE(next->Running());
  ASSERT_EQ(client_->Xdotool({"key", "a"}), 0);
  ExpectEndedCleanly(*next, "a key");
}

TEST_F(SaverTest, PreviewDoesNothingAtOnceEvenWithoutADisplay) {
  auto withDisplay = Start({"/p", "12345"});
  EXPECT_EQ(withDisplay->Wait(5000).value_or(-1000), 0);
  EXPECT_TRUE(client_->Stacking().empty());
  ProcessOptions options = Options({"/p"});
  options.SetEnv.erase("DISPLAY");
  options.UnsetEnv.push_back("DISPLAY");
  Process without(options);
  EXPECT_EQ(without.Wait(5000).value_or(-1000), 0);
  EXPECT_EQ(without.Stderr(), "");
}

TEST_F(SaverTest, WithoutADisplayEveryWindowModeSaysSoInOneLine) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/s"}, {"/c"}, {}, {"/a"}}) {
    for (bool serverRefuses : {false, true}) {
      ProcessOptions options = Options(args);
      options.SetEnv.erase("DISPLAY");
      if (serverRefuses)
        options.SetEnv["DISPLAY"] = ":1999";  // nobody listens there
      else
        options.UnsetEnv.push_back("DISPLAY");
      Process program(options);
      std::string mode = args.empty() ? "(none)" : args[0];
      EXPECT_EQ(program.Wait(10000).value_or(-1000), 1) << mode;
      std::string printed = program.Stderr();
      EXPECT_EQ(printed.rfind("rupomosaver: ", 0), 0u) << mode << ": " << printed;
      ASSERT_FALSE(printed.empty());
      EXPECT_EQ(printed.find('\n'), printed.size() - 1) << mode << ": " << printed;
    }
  }
}

// A window that sits above the saver when it first paints is hidden while it
// runs and shown again when it ends, by input or by a signal.
class HiddenWindowTest : public SaverTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Waits on the connection itself (no polling pause) for another window to
  // be mapped and raises ours at once.
  bool RaiseOnNextMap(::Window above) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(client_->Dpy()) > 0) {
        XEvent event;
        XNextEvent(client_->Dpy(), &event);
        if (event.type == MapNotify && event.xmap.window != above) {
          XRaiseWindow(client_->Dpy(), above);
          XFlush(client_->Dpy());
          return true;
        }
      }
      pollfd wait{ConnectionNumber(client_->Dpy()), POLLIN, 0};
      poll(&wait, 1, 100);
    }
    return false;
  }

  // Maps the saver with our window raised over it the moment it appears.
  // Whether it is over it when the saver first paints is a race, won more
  // often than not; a lost race shows as nothing hidden and is run again.
  std::unique_ptr<Process> StartWithWindowAbove(::Window above) {
    WriteBytes(IniPath(), SettingsBytes("30", "30"));
    for (int attempt = 0; attempt < 10; ++attempt) {
      XSelectInput(client_->Dpy(), client_->Root(), SubstructureNotifyMask);
      XSync(client_->Dpy(), True);
      auto saver = Start({"/s"});
      bool raised = RaiseOnNextMap(above);
      XSelectInput(client_->Dpy(), client_->Root(), NoEventMask);
      EXPECT_TRUE(raised) << "the saver never mapped; stderr: " << saver->Stderr();
      if (WaitUntil([&] { return !client_->Viewable(above); }, 1500)) return saver;
      std::fprintf(stderr, "attempt %d: the saver saw its own window first\n", attempt + 1);
      EXPECT_EQ(client_->Xdotool({"key", "a"}), 0);  // it saw its own window first: again
      EXPECT_EQ(saver->Wait(10000).value_or(-1000), 0);
    }
    ADD_FAILURE() << "the window above the saver was never hidden";
    return nullptr;
  }
};

TEST_P(HiddenWindowTest, IsHiddenWhileTheSaverRunsAndShownAgainAfter) {
  ::Window above = client_->MapOverrideRedirect(40, 40, 120, 80, 0x00FF00);
  auto saver = StartWithWindowAbove(above);
  ASSERT_NE(saver, nullptr);
  ASSERT_TRUE(WaitUntilReady());
  EXPECT_TRUE(WaitForFrames(2)) << "the saver shows no new frame";
  EXPECT_FALSE(client_->Viewable(above)) << "stays hidden while the saver runs";
  if (GetParam())
    saver->Signal(SIGTERM);
  else
    ASSERT_EQ(client_->Xdotool({"key", "Escape"}), 0);
  ExpectEndedCleanly(*saver);
  EXPECT_TRUE(client_->Viewable(above));
}

INSTANTIATE_TEST_SUITE_P(EndedBy, HiddenWindowTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Sigterm" : "Key"; });

}  // namespace
}  // namespace rupomo::x11test
