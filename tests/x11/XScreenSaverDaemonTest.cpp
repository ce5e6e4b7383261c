// The real XScreenSaver daemon on Xvfb runs the built program as its hack,
// as an installed program: from a folder its user cannot write, with the
// user's own settings file. The daemon and the program run as a user
// without privileges, since the daemon starts no hacks for root.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xutil.h>

#include <chrono>
#include <climits>

#include "HackSupport.h"
#include "ProgramFixture.h"

namespace rupomo::x11test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 8;

// The processes running the program file.
std::vector<pid_t> ProcessesOf(const std::string& program) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    char exe[PATH_MAX] = {};
    const std::string link = std::string("/proc/") + entry->d_name + "/exe";
    if (readlink(link.c_str(), exe, sizeof exe - 1) > 0 && program == exe) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

std::string ClassOf(Display* display, ::Window window) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return "";
  std::string name = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return name;
}

class XScreenSaverDaemonTest : public ProgramFixture {
 protected:
  XScreenSaverDaemonTest() : ProgramFixture(kWidth, kHeight) {}
  void SetUp() override {
    ProgramFixture::SetUp();
    if (access("/usr/bin/xscreensaver", X_OK) != 0) GTEST_SKIP() << "no xscreensaver";
    std::optional<TestUser> user = UnprivilegedUser();
    if (!user) GTEST_SKIP() << "no user without privileges to run the daemon as";
    user_ = *user;
    home_ = folder_ + "/home";
    runtime_ = folder_ + "/runtime";
    MakeFolder(user_, home_, true);
    MakeFolder(user_, runtime_, true);
    chmod(runtime_.c_str(), 0700);
    suppressions_ = folder_ + "/lsan.supp";
    WriteBytes(suppressions_, ReadBytes(RUPOMO_LSAN_SUPPRESSIONS_FILE));
    ASSERT_EQ(chmod(folder_.c_str(), user_.Switch ? 0755 : 0555), 0);
  }
  void TearDown() override {
    if (daemon_) {
      Command({"xscreensaver-command", "-exit"});
      if (!daemon_->Wait(5000)) daemon_->Signal(SIGTERM);
      daemon_->Wait(5000);
    }
    chmod(folder_.c_str(), 0700);
    ProgramFixture::TearDown();
  }
  ProcessOptions AsUser(const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.Args = {"/usr/bin/env", "PATH=/usr/bin:/bin"};
    options.Args.insert(options.Args.end(), args.begin(), args.end());
    options.SetEnv["DISPLAY"] = server_.Display();
    options.SetEnv["HOME"] = home_;
    options.SetEnv["XDG_RUNTIME_DIR"] = runtime_;
    options.SetEnv["LSAN_OPTIONS"] = "suppressions=" + suppressions_;
    options.UnsetEnv = {"XDG_CONFIG_HOME", "XSCREENSAVER_WINDOW"};
    RunAs(user_, options);
    return options;
  }
  int Command(const std::vector<std::string>& args) { return x11test::Run(AsUser(args), 10000); }
  void WriteAsUser(const std::string& path, const std::string& bytes) {
    WriteBytes(path, bytes);
    GiveTo(user_, path);
  }

  TestUser user_;
  std::string home_;
  std::string runtime_;
  std::string suppressions_;
  std::unique_ptr<Process> daemon_;
};

TEST_F(XScreenSaverDaemonTest, RunsTheProgramOnItsWindowOverItsScreenshotUntilDeactivated) {
  WriteAsUser(home_ + "/.xscreensaver",
              "mode:\t\tone\nselected:\t0\ntimeout:\t0:30:00\nlock:\t\tFalse\nfade:\t\tFalse\n"
              "unfade:\t\tFalse\nsplash:\t\tFalse\ngrabDesktopImages:\tTrue\n"
              "programs:\t\"RupomoSaver\" " + program_ + " --root \\n\n");
  // The program's folder is not the user's: its settings are the user's own.
  MakeFolder(user_, home_ + "/.config", true);
  MakeFolder(user_, home_ + "/.config/rupomosaver", true);
  const std::string settings = SettingsBytes("400", "5");
  WriteAsUser(home_ + "/.config/rupomosaver/rupomosaver.INI", settings);

  client_->PaintDesktop();
  const Screenshot desktop = client_->Grab();
  std::vector<::Window> before = client_->Stacking();

  daemon_ = std::make_unique<Process>(AsUser({"xscreensaver", "-no-splash"}));
  ASSERT_TRUE(WaitUntil([&] { return Command({"xscreensaver-command", "-time"}) == 0; }, 20000))
      << daemon_->Stderr();
  ASSERT_EQ(Command({"xscreensaver-command", "-activate"}), 0);

  // Frames as they change. The daemon's window may show black before the
  // hack's first frame.
  std::vector<Screenshot> frames;
  Screenshot last = desktop;
  WaitUntil(
      [&] {
        Screenshot now = client_->Grab();
        if (now.Pixels != last.Pixels) {
          last = now;
          if (std::any_of(now.Pixels.begin(), now.Pixels.end(), [](std::uint32_t p) { return p != 0; }))
            frames.push_back(std::move(now));
        }
        return frames.size() >= static_cast<std::size_t>(kFrames);
      },
      30000);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames)) << daemon_->Stderr();
  const std::vector<pid_t> hacks = ProcessesOf(program_);
  EXPECT_EQ(hacks.size(), 1u) << "one hack for the one monitor";

  // Every top-level window is the daemon's.
  for (::Window window : client_->Stacking()) {
    EXPECT_EQ(ClassOf(client_->Dpy(), window), "XScreenSaver") << "top-level window 0x" << std::hex << window;
  }
  EXPECT_GT(client_->Stacking().size(), before.size()) << "the daemon made no window";

  const auto deactivated = std::chrono::steady_clock::now();
  ASSERT_EQ(Command({"xscreensaver-command", "-deactivate"}), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(program_).empty(); }, 5000));
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(ended - deactivated).count(), 1000)
      << "the hack outlived the deactivation by more than a second";
  EXPECT_EQ(ReadBytes(home_ + "/.config/rupomosaver/rupomosaver.INI"), settings);
  EXPECT_EQ(daemon_->Stderr().find("horked"), std::string::npos) << "the hack changed the daemon's window";

  const std::vector<Screenshot> rendered =
      RenderFrames(folder_, Crop(desktop, 0, 0, kWidth, kHeight), 5, kFrames * 3);
  ASSERT_EQ(rendered.size(), static_cast<std::size_t>(kFrames * 3));
  int previous = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const int tick = MatchingTick(rendered, frames[i]);
    EXPECT_GT(tick, previous) << "frame " << i + 1 << " is no later frame of the renderer";
    if (tick == 0) frames[i].WritePpm(folder_ + "/../rupomo-daemon-frame" + std::to_string(i + 1) + ".ppm");
    previous = std::max(previous, tick);
  }
}

}  // namespace
}  // namespace rupomo::x11test
