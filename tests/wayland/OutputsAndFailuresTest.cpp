// Outputs that change while the saver runs, on headless sway and, where sway
// 1.7 cannot remove one, on a compositor of ours (support/TestCompositor.cpp);
// and the ways it cannot run: a compositor that does not answer or lacks
// what the saver needs (named, with status 1, no fall-back to X11), and
// shared memory that runs out (a library preloaded into the program fails
// memfd_create).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

#include "Process.h"
#include "WaylandProgram.h"

namespace rupomo::wltest {
namespace {

using x11test::WakesInASecond;

class SaverOnSwayTest : public SwayFixture {
 protected:
  void ExpectEndsOnSigterm(Process& saver) {
    saver.Signal(SIGTERM);
    ExpectEndedWithin(saver, 1000);
  }
};

// Plugged in while the saver runs: covered at once, with what it showed
// (the frame keeps the desktop it started with), and the first output goes
// on being drawn. Covered: a window that draws all the time, opened there,
// stays unseen (two screenshots in a row are alike).
TEST_F(SaverOnSwayTest, AnOutputThatComesIsCoveredAtOnce) {
  auto saver = StartDrawing();
  ASSERT_EQ(sway_->Swaymsg({"create_output"}), 0);
  const std::string added = SwayServer::OutputName(1);
  ASSERT_TRUE(WaitUntil([&] { return sway_->Count("get_outputs", "\"name\": \"" + added + "\"") == 1; }));
  ASSERT_EQ(sway_->Swaymsg({"focus", "output", added}), 0);
  const std::string kWindow = "\"app_id\": \"org.freedesktop.weston.simple-shm\"";
  auto window = sway_->StartClient({"/usr/bin/weston-simple-shm"});
  ASSERT_TRUE(WaitUntil([&] { return sway_->Count("get_tree", kWindow) == 1; })) << window->Stderr();
  render::Image shot;
  EXPECT_TRUE(WaitUntil([&] {
    const render::Image previous = shot;
    shot = sway_->Screenshot(added);
    return (!shot.Pixels.empty() && shot.Pixels == previous.Pixels) || !saver->Running();
  })) << "the new output is not covered";
  ASSERT_TRUE(saver->Running()) << saver->Stderr();
  const render::Image first = sway_->Screenshot(0);
  EXPECT_TRUE(WaitUntil([&] { return sway_->Screenshot(0).Pixels != first.Pixels; }, 5000))
      << "the first output is no longer drawn";
  ExpectEndsOnSigterm(*saver);
}

// A mode change: new buffers of the new size, the frame's part at its
// pixels and black beyond it, neither stretched nor left at the old size.
TEST_F(SaverOnSwayTest, AConfigureOfAnotherSizeGetsBuffersOfThatSize) {
  auto saver = StartDrawing();
  constexpr int kWidth = 800;
  constexpr int kHeight = 480;
  ASSERT_EQ(sway_->Swaymsg({"output", SwayServer::OutputName(0), "resolution",
                            std::to_string(kWidth) + "x" + std::to_string(kHeight)}),
            0);
  const render::Image picture = sway_->Background(0);
  render::Image shot;
  auto shows = [&] {
    shot = sway_->Screenshot(0);
    if (shot.Width != kWidth || shot.Height != kHeight) return false;
    render::Image part(kOutputWidth, kOutputHeight);
    std::size_t black = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        if (x < kOutputWidth && y < kOutputHeight)
          part.At(x, y) = shot.At(x, y);
        else
          black += shot.At(x, y) == 0 ? 1 : 0;
      }
    return black == static_cast<std::size_t>(kWidth * kHeight - kOutputWidth * kOutputHeight) &&
           ShowsCharactersOnItsPicture(part, picture);
  };
  EXPECT_TRUE(WaitUntil([&] { return shows() || !saver->Running(); }, 10000) && saver->Running())
      << "shot " << shot.Width << "x" << shot.Height << "; " << saver->Stderr();
  ExpectEndsOnSigterm(*saver);
}

// Shared memory that runs out: for the desktop's capture alone, the saver
// starts from black; for its own surface, it ends with one line and status
// 1, the output given back.
TEST_F(SaverOnSwayTest, SharedMemoryThatRunsOut) {
  WriteBytes(IniPath(), SettingsBytes("30", "5"));
  const render::Image picture = sway_->Background(0);
  {
    ProcessOptions options = WaylandOptions(*sway_, {"/s"});
    options.SetEnv["LD_PRELOAD"] = RUPOMO_FAIL_SHARED_MEMORY;
    options.SetEnv["RUPOMO_FAIL_MEMFD"] = "first";
    Process saver(options);
    auto charactersOnBlack = [&] {
      const std::size_t black = BlackPixels(sway_->Screenshot(0));
      return black > picture.Pixels.size() * 9 / 10 && black < picture.Pixels.size();
    };
    EXPECT_TRUE(WaitUntil([&] { return charactersOnBlack() || !saver.Running(); }, 15000) && saver.Running())
        << "no capture: characters on black; " << saver.Stderr();
    ExpectEndsOnSigterm(saver);
  }
  ProcessOptions options = WaylandOptions(*sway_, {"/s"});
  options.SetEnv["LD_PRELOAD"] = RUPOMO_FAIL_SHARED_MEMORY;
  options.SetEnv["RUPOMO_FAIL_MEMFD"] = "all";
  ExpectEndsWithError(options, "cannot make a shared-memory buffer of " + std::to_string(kOutputWidth) + " x " +
                                   std::to_string(kOutputHeight) + " pixels for the saver's surface: no shared memory");
  EXPECT_TRUE(WaitUntil([&] { return DifferentPixels(sway_->Screenshot(0), picture) == 0; }, 5000))
      << "the output is not given back";
}

// The saver on a compositor made for the test. DISPLAY is unset: a
// fall-back to X11 would say "DISPLAY is not set".
class OwnCompositorTest : public WaylandProgramFixture {
 protected:
  // Our compositor in the program's runtime folder; null when it did not come up.
  std::unique_ptr<Process> StartCompositor(const std::string& socket, const std::vector<std::string>& mode) {
    ProcessOptions options;
    options.Args = {RUPOMO_TEST_COMPOSITOR, socket};
    options.Args.insert(options.Args.end(), mode.begin(), mode.end());
    options.SetEnv["XDG_RUNTIME_DIR"] = folder_;
    auto compositor = std::make_unique<Process>(options);
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder_ + "/" + socket) || !compositor->Running(); }))
        << compositor->Stderr();
    if (!compositor->Running()) return nullptr;
    return compositor;
  }

  ProcessOptions OptionsOn(const std::string& socket, const std::vector<std::string>& args) const {
    ProcessOptions options = Options(args);
    options.SetEnv.erase("DISPLAY");
    options.UnsetEnv.push_back("DISPLAY");
    options.SetEnv["WAYLAND_DISPLAY"] = socket;
    return options;
  }

  // A socket that takes connections into its backlog and never reads them.
  int ListenMutely(const std::string& name) const {
    const std::string path = folder_ + "/" + name;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, 8), 0);
    return fd;
  }
};

// A locker holds the keyboard (swaylock, through sway 1.7's input
// inhibitor): the saver's layer surfaces never get it, and the saver, which
// could not see a key, says so and ends with status 1.
TEST_F(SaverOnSwayTest, AKeyboardHeldByAnotherSurfaceEndsItWithOneLine) {
  ASSERT_TRUE(sway_->HoldKeyboard());
  auto locker = sway_->StartClient({"/usr/bin/swaylock", "--color", "13579b"});
  ASSERT_TRUE(WaitUntil([&] {
    const render::Image shot = sway_->Screenshot(0);
    return (!shot.Pixels.empty() && shot.Pixels[0] == 0x13579Bu) || !locker->Running();
  })) << "the locker did not show";
  ASSERT_TRUE(locker->Running()) << locker->Stderr();
  ExpectEndsWithError(WaylandOptions(*sway_, {"/s"}),
                      "another surface holds the keyboard (a locker, or another program's exclusive layer): the saver "
                      "cannot see keys");
}

// Mixed scales: beside an output at scale 2, one at scale 1 gets as many
// pixels a logical pixel too (its surface's buffers are twice its size, the
// viewport fits them), so that the characters, drawn at scale 2, look as
// large there as on the denser output. libwayland's log of the client says
// which buffers it made and where it showed them.
using MixedScalesTest = WaylandProgramFixture;

TEST_F(MixedScalesTest, BesideADenserOutputAnOutputGetsItsPixelsALogicalPixel) {
  const SwayOutput dense{2 * kOutputWidth, 2 * kOutputHeight, 2, 0, 0, {}, 0x204060};
  const SwayOutput plain{kOutputWidth, kOutputHeight, 1, kOutputWidth, 0, {}, 0x604020};
  SwayServer sway({dense, plain});
  ASSERT_TRUE(sway.Ready());
  WriteBytes(IniPath(), SettingsBytes("30", "5"));
  ProcessOptions options = WaylandOptions(sway, {"/s"});
  options.SetEnv["WAYLAND_DEBUG"] = "client";
  Process saver(options);
  auto count = [&](const std::string& text) {
    const std::string log = saver.Stderr();
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  // Each surface's buffers are views of its place in the frame, which is
  // two outputs of 1280 x 720 pixels wide (10240 bytes a row); the captures
  // are at each output's own size.
  const std::string doubled = ", 1280, 720, 10240, 1)";
  EXPECT_TRUE(WaitUntil([&] { return count(doubled) >= 4 || !saver.Running(); }, 15000))
      << saver.Stderr().substr(0, 6000);
  EXPECT_EQ(count(", 1280, 720, 5120, "), 1u) << "the dense output's capture";
  EXPECT_EQ(count(", 640, 360, 2560, "), 1u) << "only the plain output's capture is at its own size";
  // Each configure sets it again, and the compositor may send more than one.
  EXPECT_GE(count(".set_destination(640, 360)"), 2u);
  EXPECT_EQ(count(".set_destination("), count(".set_destination(640, 360)"));
  saver.Signal(SIGTERM);
  EXPECT_EQ(saver.Wait(5000).value_or(-1000), 0) << saver.Stderr().substr(0, 2000);
}

// Compositors the saver cannot use: named on stderr, status 1.
using UnusableCompositorTest = OwnCompositorTest;

TEST_F(UnusableCompositorTest, OneThatDoesNotAnswerIsNamedAndThePreviewDoesNotWaitForIt) {
  const int mute = ListenMutely("wayland-mute");
  const auto start = std::chrono::steady_clock::now();
  ExpectEndsWithError(OptionsOn("wayland-mute", {"/s"}),
                      "the Wayland compositor on WAYLAND_DISPLAY=wayland-mute did not answer within 2000 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The preview request has nothing to show: it does not wait on the probe.
  Process preview(OptionsOn("wayland-mute", {"/p"}));
  EXPECT_EQ(preview.Wait(1000).value_or(-1000), 0) << preview.Stderr();
  // The dialog and the password notice wait a second for a round trip (GTK
  // would wait for it without end).
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/a"}}) {
    const auto asked = std::chrono::steady_clock::now();
    ExpectEndsWithError(OptionsOn("wayland-mute", args),
                        "the Wayland compositor on WAYLAND_DISPLAY=wayland-mute did not answer within 1000 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  }
  close(mute);
}

TEST_F(UnusableCompositorTest, OneThatLacksOutputsAndShellsIsNamed) {
  auto bare = StartCompositor("wayland-bare", {"bare"});
  ASSERT_NE(bare, nullptr);
  ExpectEndsWithError(OptionsOn("wayland-bare", {"/s"}),
                      "the Wayland compositor on WAYLAND_DISPLAY=wayland-bare offers no wl_output, no shell "
                      "(wlr-layer-shell or xdg-shell)");
}

// Outputs removed while the saver runs: each one's surface goes with it and
// the others stay; one added is covered; the last one gone ends the saver.
using OutputsThatComeAndGoTest = OwnCompositorTest;

TEST_F(OutputsThatComeAndGoTest, EachOutputsSurfaceGoesWithItAndTheLastEndsTheSaver) {
  auto compositor = StartCompositor("wayland-outputs", {"outputs", "2"});
  ASSERT_NE(compositor, nullptr);
  WriteBytes(IniPath(), SettingsBytes("30", "5"));
  Process saver(OptionsOn("wayland-outputs", {"/s"}));
  auto said = [&](const std::string& line) { return compositor->Stderr().find(line + "\n") != std::string::npos; };
  auto waitFor = [&](const std::string& line) {
    return WaitUntil([&] { return said(line) || !saver.Running(); }, 10000) && said(line);
  };
  ASSERT_TRUE(waitFor("shown on output 1") && waitFor("shown on output 2")) << compositor->Stderr() << saver.Stderr();
  compositor->Signal(SIGUSR2);
  EXPECT_TRUE(waitFor("toplevel on output 2 gone")) << compositor->Stderr();
  compositor->Signal(SIGUSR1);
  EXPECT_TRUE(waitFor("shown on output 3")) << "a new output is not covered; " << compositor->Stderr();
  EXPECT_FALSE(said("toplevel on output 1 gone"));
  ASSERT_TRUE(saver.Running()) << saver.Stderr();
  compositor->Signal(SIGUSR2);
  EXPECT_TRUE(waitFor("toplevel on output 3 gone")) << compositor->Stderr();
  EXPECT_TRUE(saver.Running()) << saver.Stderr();
  compositor->Signal(SIGUSR2);
  EXPECT_EQ(saver.Wait(2000).value_or(-1000), 0) << saver.Stderr();
}

// Outputs turned off (the compositor holds the frame callbacks, as one does
// for outputs powered down or under a lock screen): the saver's ticks stop
// and it sleeps; turned on again, the ticks go on.
TEST_F(OwnCompositorTest, NobodySeesTheSaverTicksStopUntilAnOutputShows) {
  auto compositor = StartCompositor("wayland-dark", {"outputs", "1"});
  ASSERT_NE(compositor, nullptr);
  WriteBytes(IniPath(), SettingsBytes("30", "5"));
  Process saver(OptionsOn("wayland-dark", {"/s"}));
  ASSERT_TRUE(WaitUntil([&] { return compositor->Stderr().find("shown on output 1") != std::string::npos ||
                                     !saver.Running(); }, 10000));
  ASSERT_TRUE(saver.Running()) << saver.Stderr();
  // A tick every 30 ms.
  EXPECT_TRUE(WakesInASecond(saver.Pid(), 15, true));
  compositor->Signal(SIGWINCH);
  EXPECT_TRUE(WakesInASecond(saver.Pid(), 2, false)) << "the ticks go on while nobody sees them";
  compositor->Signal(SIGWINCH);
  EXPECT_TRUE(WakesInASecond(saver.Pid(), 15, true)) << "the ticks do not resume";
  ASSERT_TRUE(saver.Running()) << saver.Stderr();
  saver.Signal(SIGTERM);
  EXPECT_EQ(saver.Wait(2000).value_or(-1000), 0) << saver.Stderr();
}

// SIGTERM while the saver waits on a compositor that does not answer its
// round trips (stopped by SIGSTOP): it ends within a second.
TEST_F(SaverOnSwayTest, ASignalEndsItWhileTheCompositorDoesNotAnswer) {
  auto saver = StartDrawing();
  ASSERT_TRUE(saver->Running()) << saver->Stderr();
  sway_->Signal(SIGSTOP);
  // A key would end it through its close, whose round trip now waits.
  saver->Signal(SIGTERM);
  const auto ended = saver->Wait(1000);
  sway_->Signal(SIGCONT);
  EXPECT_EQ(ended.value_or(-1000), 0) << saver->Stderr();
}

}  // namespace
}  // namespace rupomo::wltest
