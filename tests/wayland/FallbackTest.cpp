// The saver on compositors without layer-shell and without a screen copy
// for clients: a fullscreen window per output, with the characters on
// black. Weston shows what it draws; Mutter lends no screenshots, so there
// the protocol log says what the saver asked for and got.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "WaylandProgram.h"

namespace rupomo::wltest {
namespace {

constexpr std::uint32_t kBackground = 0x13579B;  // no colour of the sheets

class FallbackTest : public WaylandProgramFixture {
 protected:
  void ExpectEndsOnSigterm(Process& saver, int milliseconds = 1000) {
    saver.Signal(SIGTERM);
    EXPECT_EQ(saver.Wait(milliseconds).value_or(-1000), 0) << saver.Stderr();
    EXPECT_EQ(ProgramProcesses(), 0);
  }
};

TEST_F(FallbackTest, OnWestonAFullscreenWindowCoversTheOutputWithCharactersOnBlack) {
  WestonServer weston(kOutputWidth, kOutputHeight, kBackground);
  ASSERT_TRUE(weston.Ready());
  auto saver = StartSaver(weston, "30", "5");
  render::Image shot;
  auto covered = [&] {
    shot = weston.Screenshot();
    std::size_t background = 0, black = 0;
    for (std::uint32_t p : shot.Pixels) {
      background += p == kBackground ? 1 : 0;
      black += p == 0 ? 1 : 0;
    }
    return !shot.Pixels.empty() && background == 0 && black < shot.Pixels.size() && black > shot.Pixels.size() * 9 / 10;
  };
  EXPECT_TRUE(WaitUntil([&] { return covered() || !saver->Running(); }, 15000) && saver->Running())
      << "the output does not show characters on black alone; " << saver->Stderr();
  if (::testing::Test::HasFailure() && !shot.Pixels.empty())
    FromImage(shot).WritePpm(folder_ + "/../rupomo-wayland-weston.ppm");
  ExpectEndsOnSigterm(*saver);
}

// libwayland's log of a client: "-> interface@id.request(...)" for what it
// sends, "interface@id.event(...)" for what it gets.
TEST_F(FallbackTest, OnMutterAFullscreenWindowIsShown) {
  MutterServer mutter(kOutputWidth, kOutputHeight);
  ASSERT_TRUE(mutter.Ready());
  ProcessOptions options = WaylandOptions(mutter, {"/s"});
  options.SetEnv["WAYLAND_DEBUG"] = "client";
  WriteBytes(IniPath(), SettingsBytes("30", "5"));
  Process saver(options);
  // Asked fullscreen, then configured, then a picture attached.
  auto shown = [&] {
    std::istringstream log(saver.Stderr());
    int step = 0;
    for (std::string line; step < 3 && std::getline(log, line);) {
      const bool request = line.find(" -> ") != std::string::npos;
      if (step == 0 && request && line.find(".set_fullscreen(") != std::string::npos) step = 1;
      if (step == 1 && !request && line.find("xdg_surface@") != std::string::npos &&
          line.find(".configure(") != std::string::npos)
        step = 2;
      if (step == 2 && request && line.find(".attach(wl_buffer@") != std::string::npos) step = 3;
    }
    return step == 3;
  };
  EXPECT_TRUE(WaitUntil([&] { return shown() || !saver.Running(); }, 15000) && saver.Running())
      << saver.Stderr().substr(0, 4000);
  EXPECT_EQ(saver.Stderr().find("zwlr_layer_shell_v1@"), std::string::npos);
  // Writing the log slows its end (under the sanitizers past a second); the
  // second is held on sway and Weston.
  ExpectEndsOnSigterm(saver, 5000);
}

}  // namespace
}  // namespace rupomo::wltest
