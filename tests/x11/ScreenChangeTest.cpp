// The screen grows while the saver runs (RandR, as when a monitor is
// plugged in or a mode changes): the saver's window grows with it and still
// covers all of it, on top, the keyboard still held. Xvfb cannot change its
// size; Xephyr, nested in the fixture's Xvfb, can.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "ProgramFixture.h"

namespace rupomo::x11test {
namespace {

class ScreenChangeTest : public ProgramFixture {
 protected:
  // The outer screen leaves room for Xephyr's window to grow from 640x480 to 800x600.
  ScreenChangeTest() : ProgramFixture(1024, 768) {}

  void SetUp() override {
    ProgramFixture::SetUp();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    ProcessOptions options;
    options.Args = {"/usr/bin/Xephyr", "-displayfd", std::to_string(ready[1]), "-screen", "640x480", "-nolisten",
                    "tcp", "-noreset"};
    options.SetEnv["DISPLAY"] = server_.Display();
    nested_ = std::make_unique<Process>(options);
    // With our copy of the write end closed, a Xephyr that dies early ends the pipe, and read
    // returns 0 instead of the loop sitting out poll's time limit.
    close(ready[1]);
    std::string number;
    // Xephyr writes its display number and a newline once it takes connections: "1\n" makes the
    // display ":1". The 15 seconds apply to each byte.
    pollfd wait{ready[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 15000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    ASSERT_FALSE(number.empty()) << nested_->Stderr();
    display_ = ":" + number;
    nestedClient_ = std::make_unique<TestClient>(display_);
  }

  void TearDown() override {
    // The client goes before its server, since Xlib by default ends the whole process when it
    // finds a connection broken.
    nestedClient_.reset();
    nested_.reset();
    ProgramFixture::TearDown();
  }

  int Xrandr(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.Args = {"/usr/bin/xrandr"};
    options.Args.insert(options.Args.end(), args.begin(), args.end());
    options.SetEnv["DISPLAY"] = display_;
    return x11test::Run(options);
  }

  std::unique_ptr<Process> nested_;
  std::string display_;
  std::unique_ptr<TestClient> nestedClient_;
};

TEST_F(ScreenChangeTest, TheSaversWindowGrowsWithTheScreen) {
  WriteBytes(IniPath(), SettingsBytes("30", "30"));
  ProcessOptions options = Options({"/s"});
  options.SetEnv["DISPLAY"] = display_;
  Process saver(options);
  TestClient& client = *nestedClient_;
  ::Window window = 0;
  // The window is looked up again on each try; the last one found is what the rest of the test
  // uses.
  ASSERT_TRUE(WaitUntil([&] {
    window = client.FindByName(kSaverTitle);
    return window != 0 && client.Viewable(window) && client.KeyboardGrabbedByOther();
  })) << saver.Stderr();
  auto size = [&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(client.Dpy(), window, &attributes);
    return std::pair{attributes.width, attributes.height};
  };
  ASSERT_EQ(size(), (std::pair{640, 480}));
  ASSERT_EQ(Xrandr({"-s", "800x600"}), 0);
  // xrandr may return before the saver has handled the change, so the size is polled.
  EXPECT_TRUE(WaitUntil([&] { return size() == std::pair{800, 600}; })) << size().first << "x" << size().second;
  const std::vector<::Window> stacking = client.Stacking();
  ASSERT_FALSE(stacking.empty());
  // Stacking order runs from bottom to top.
  EXPECT_EQ(stacking.back(), window) << "not on top";
  EXPECT_TRUE(client.KeyboardGrabbedByOther());
  saver.Signal(SIGTERM);
  // -1000 marks a time-out, distinct from a death by signal, which SIGTERM would give as -15.
  EXPECT_EQ(saver.Wait(1000).value_or(-1000), 0) << saver.Stderr();
}

}  // namespace
}  // namespace rupomo::x11test
