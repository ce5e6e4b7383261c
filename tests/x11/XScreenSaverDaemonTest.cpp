// The real XScreenSaver daemon on Xvfb runs the built program as its hack,
// as an installed program: from a folder its user cannot write, with the
// user's own settings file. The daemon and the program run as a user
// without privileges, since the daemon starts no hacks for root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>

#include "HackSupport.h"
#include "ProgramFixture.h"

namespace rupomo::x11test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 8;

std::string ClassOf(Display* display, ::Window window) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return "";
  std::string name = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return name;
}

class XScreenSaverDaemonTest : public UserProgramFixture {
 protected:
  explicit XScreenSaverDaemonTest(int width = kWidth, int height = kHeight) : UserProgramFixture(width, height) {}
  const char* Needs() const override { return "/usr/bin/xscreensaver"; }
  void TearDown() override {
    if (daemon_) {
      Command({"xscreensaver-command", "-exit"});
      if (!daemon_->Wait(5000)) daemon_->Signal(SIGTERM);
      daemon_->Wait(5000);
    }
    UserProgramFixture::TearDown();
  }
  ProcessOptions AsUser(const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.Args = {"/usr/bin/env", "PATH=/usr/bin:/bin"};
    options.Args.insert(options.Args.end(), args.begin(), args.end());
    options.SetEnv["DISPLAY"] = display_.empty() ? server_.Display() : display_;
    folders_.SetEnvironment(options);
    options.UnsetEnv = {"XDG_CONFIG_HOME", "XSCREENSAVER_WINDOW"};
    RunAs(user_, options);
    return options;
  }
  int Command(const std::vector<std::string>& args) { return x11test::Run(AsUser(args), 10000); }
  void WriteAsUser(const std::string& path, const std::string& bytes) {
    WriteBytes(path, bytes);
    GiveTo(user_, path);
  }

  // ~/.xscreensaver running the program with the options, and the user's
  // settings file.
  void Configure(const std::string& settings, const std::string& options = "--root") {
    WriteAsUser(folders_.Home + "/.xscreensaver",
                "mode:\t\tone\nselected:\t0\ntimeout:\t0:30:00\nlock:\t\tFalse\nfade:\t\tFalse\n"
                "unfade:\t\tFalse\nsplash:\t\tFalse\ngrabDesktopImages:\tTrue\n"
                "programs:\t\"RupomoSaver\" " + program_ + " " + options + " \\n\n");
    // The program's folder is not the user's: its settings are the user's own.
    MakeFolder(user_, folders_.Home + "/.config", true);
    MakeFolder(user_, folders_.Home + "/.config/rupomosaver", true);
    WriteAsUser(folders_.Home + "/.config/rupomosaver/rupomosaver.INI", settings);
  }
  void StartAndActivate() {
    daemon_ = std::make_unique<Process>(AsUser({"xscreensaver", "-no-splash", "-verbose"}));
    ASSERT_TRUE(WaitUntil([&] { return Command({"xscreensaver-command", "-time"}) == 0; }, 20000))
        << daemon_->Stderr();
    ASSERT_EQ(Command({"xscreensaver-command", "-activate"}), 0);
  }

  std::string display_;  // where the daemon runs, when not on server_
  std::unique_ptr<Process> daemon_;
};

// Frames of the screen as they change, leaving out all-black ones (the
// daemon's window before the hack's first frame), with when each was seen.
using Clock = std::chrono::steady_clock;
std::vector<Screenshot> Frames(TestClient& client, const Screenshot& desktop, std::size_t count,
                               std::vector<Clock::time_point>* seen = nullptr) {
  std::vector<Screenshot> frames;
  Screenshot last = desktop;
  WaitUntil(
      [&] {
        Screenshot now = client.Grab();
        if (now.Pixels != last.Pixels) {
          last = now;
          if (std::any_of(now.Pixels.begin(), now.Pixels.end(), [](std::uint32_t p) { return p != 0; })) {
            frames.push_back(std::move(now));
            if (seen != nullptr) seen->push_back(Clock::now());
          }
        }
        return frames.size() >= count;
      },
      30000);
  return frames;
}

// Each frame is a later frame of the renderer's.
void ExpectRenderersFrames(const std::vector<Screenshot>& frames, const std::vector<Screenshot>& rendered,
                           const std::string& name, const std::string& folder) {
  int previous = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const int tick = MatchingTick(rendered, frames[i]);
    EXPECT_GT(tick, previous) << name << ": frame " << i + 1 << " is no later frame of the renderer";
    if (tick == 0) frames[i].WritePpm(folder + "/../rupomo-" + name + "-frame" + std::to_string(i + 1) + ".ppm");
    previous = std::max(previous, tick);
  }
}

// The options of the program's description for XScreenSaver's settings
// (its <command> elements), which the settings give it with every slider at
// its default.
std::string DescriptionCommand() {
  const std::string xml = ReadBytes(RUPOMO_HACK_DESCRIPTION);
  std::string options;
  const std::string start = "<command arg=\"";
  for (std::size_t at = xml.find(start); at != std::string::npos; at = xml.find(start, at)) {
    at += start.size();
    options += (options.empty() ? "" : " ") + xml.substr(at, xml.find('"', at) - at);
  }
  return options;
}

TEST_F(XScreenSaverDaemonTest, RunsWhatItsSettingsShowOnItsWindowOverItsScreenshotUntilDeactivated) {
  // The sliders untouched, and a settings file of the program's that says
  // otherwise: the defaults run, a tick every 30 ms and a character in 30.
  const std::string settings = SettingsBytes("400", "5");
  const std::string options = DescriptionCommand();
  ASSERT_NE(options.find("--root"), std::string::npos) << options;
  Configure(settings, options);
  client_->PaintDesktop();
  const Screenshot desktop = client_->Grab();
  const std::size_t windowsBefore = client_->Stacking().size();
  StartAndActivate();

  std::vector<Clock::time_point> seen;
  std::vector<Screenshot> frames = Frames(*client_, desktop, kFrames, &seen);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames)) << daemon_->Stderr();
  EXPECT_EQ(ProcessesOf(program_).size(), 1u) << "one hack for the one monitor";
  // Every top-level window is the daemon's.
  for (::Window window : client_->Stacking()) {
    EXPECT_EQ(ClassOf(client_->Dpy(), window), "XScreenSaver") << "top-level window 0x" << std::hex << window;
  }
  EXPECT_GT(client_->Stacking().size(), windowsBefore) << "the daemon made no window";

  // Started again, the hack that ran is ended and reaped while the daemon
  // goes on: it ended by the daemon's SIGTERM, as stock hacks do.
  const pid_t first = ProcessesOf(program_).front();
  ASSERT_EQ(Command({"xscreensaver-command", "-select", "1"}), 0);
  const std::string reaped = "child pid " + std::to_string(first) + " ";
  ASSERT_TRUE(WaitUntil([&] { return daemon_->Stderr().find(reaped) != std::string::npos; }, 5000))
      << daemon_->Stderr();
  const std::string log = daemon_->Stderr();
  const std::string end = log.substr(log.find(reaped), log.find('\n', log.find(reaped)) - log.find(reaped));
  EXPECT_NE(end.find("SIGTERM"), std::string::npos) << end;
  EXPECT_EQ(end.find("abnormally"), std::string::npos) << end;
  ASSERT_TRUE(WaitUntil([&] { return ProcessesOf(program_).size() == 1; }, 5000)) << "not started again";

  const auto deactivated = std::chrono::steady_clock::now();
  ASSERT_EQ(Command({"xscreensaver-command", "-deactivate"}), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(program_).empty(); }, 5000));
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(ended - deactivated).count(), 1000)
      << "the hack outlived the deactivation by more than a second";
  EXPECT_EQ(ReadBytes(folders_.Home + "/.config/rupomosaver/rupomosaver.INI"), settings);
  EXPECT_EQ(daemon_->Stderr().find("horked"), std::string::npos) << "the hack changed the daemon's window";

  // The frames are the renderer's at the default frequency. A screen grab
  // may fall between two areas of one frame: one such frame is let pass.
  // The renderer draws a few ticks a frame, or, when the last frame is not
  // among them, as many as the default pace gives in the time the frames
  // took, and some.
  std::vector<Screenshot> rendered = RenderFrames(folder_, desktop, 30, kFrames * 3);
  if (MatchingTick(rendered, frames.back()) == 0) {
    const auto watched = std::chrono::duration_cast<std::chrono::milliseconds>(seen.back() - seen.front()).count();
    rendered = RenderFrames(folder_, desktop, 30, static_cast<int>(watched / 25) + 20);
  }
  int previous = 0;
  int matched = 0;
  int firstTick = 0;
  Clock::time_point firstSeen;
  Clock::time_point lastSeen;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const int tick = MatchingTick(rendered, frames[i]);
    if (tick == 0) continue;
    EXPECT_GT(tick, previous) << "frame " << i + 1 << " is no later frame of the renderer";
    if (firstTick == 0) {
      firstTick = tick;
      firstSeen = seen[i];
    }
    lastSeen = seen[i];
    previous = tick;
    ++matched;
  }
  EXPECT_GE(matched, kFrames - 1) << "not the frames of the default frequency";
  // At the default pace: a tick in far less than the 400 ms the file says.
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(lastSeen - firstSeen).count();
  EXPECT_LT(spent, 200 * (previous - firstTick)) << previous - firstTick << " ticks took " << spent << " ms";
}

// Two monitors side by side: Xephyr with two Xinerama screens, nested in
// the test's Xvfb (Xvfb's own RandR offers one monitor only). One hack runs
// per monitor, each over its own monitor's part of the desktop.
class XScreenSaverTwoMonitorsTest : public XScreenSaverDaemonTest {
 protected:
  XScreenSaverTwoMonitorsTest() : XScreenSaverDaemonTest(2 * kWidth + 64, kHeight + 64) {}
  void SetUp() override {
    XScreenSaverDaemonTest::SetUp();
    if (IsSkipped()) return;
    if (access("/usr/bin/Xephyr", X_OK) != 0) GTEST_SKIP() << "no Xephyr";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    ProcessOptions nested;
    nested.Args = {"/usr/bin/Xephyr", "-displayfd", std::to_string(ready[1]), "+xinerama", "-screen", "640x480",
                   "-screen", "640x480", "-nolisten", "tcp", "-noreset"};
    nested.SetEnv["DISPLAY"] = server_.Display();
    xephyr_ = std::make_unique<Process>(nested);
    close(ready[1]);
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    ASSERT_FALSE(number.empty()) << xephyr_->Stderr();
    display_ = ":" + number;
    nestedClient_ = std::make_unique<TestClient>(display_);
  }
  void TearDown() override {
    XScreenSaverDaemonTest::TearDown();
    nestedClient_.reset();
    if (xephyr_) {
      xephyr_->Signal(SIGTERM);
      xephyr_->Wait(5000);
    }
  }

  std::unique_ptr<Process> xephyr_;
  std::unique_ptr<TestClient> nestedClient_;
};

TEST_F(XScreenSaverTwoMonitorsTest, RunsOneHackPerMonitor) {
  Configure(SettingsBytes("400", "5"));
  nestedClient_->PaintDesktop();
  const Screenshot desktop = nestedClient_->Grab();
  ASSERT_EQ(desktop.Width, 2 * kWidth);
  StartAndActivate();

  std::vector<Screenshot> frames = Frames(*nestedClient_, desktop, kFrames);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames)) << daemon_->Stderr();
  EXPECT_EQ(ProcessesOf(program_).size(), 2u) << "one hack per monitor";
  ASSERT_EQ(Command({"xscreensaver-command", "-deactivate"}), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(program_).empty(); }, 5000));

  // Each monitor shows its own frames; the two hacks tick on their own, so
  // a monitor's frame may repeat while the other one's changes, and one may
  // still be black while the other shows its first frames.
  for (int monitor = 0; monitor < 2; ++monitor) {
    std::vector<Screenshot> own;
    for (const Screenshot& frame : frames) {
      Screenshot part = Crop(frame, monitor * kWidth, 0, kWidth, kHeight);
      const bool black = std::all_of(part.Pixels.begin(), part.Pixels.end(), [](std::uint32_t p) { return p == 0; });
      if (!black && (own.empty() || part.Pixels != own.back().Pixels)) own.push_back(std::move(part));
    }
    const std::string name = "monitor" + std::to_string(monitor);
    ASSERT_GE(own.size(), 3u) << name;
    const std::string folder = folder_ + "/" + name;
    mkdir(folder.c_str(), 0755);
    ExpectRenderersFrames(own, RenderFrames(folder, Crop(desktop, monitor * kWidth, 0, kWidth, kHeight), 5,
                                            kFrames * 3),
                          name, folder_);
  }
}

}  // namespace
}  // namespace rupomo::x11test
