// The real program as a screen-saver daemon's hack: drawn into a window of a
// test client that stands in for the daemon, with the daemon's screenshot
// property on it or without, found through -root and $XSCREENSAVER_WINDOW
// or through --window-id, ended by the daemon's signals and restarted by
// xsecurelock's. Also where an installed program keeps its settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>

#include "HackSupport.h"
#include "ProgramFixture.h"

namespace rupomo::x11test {
namespace {

constexpr std::uint32_t kWindowColour = 0x123456;  // never a colour the hack draws over the whole window

// A desktop of 4 x 4 blocks, so that shrinking it by 4 gives a picture known
// without knowing how the program scales.
std::uint32_t BlockPattern(int x, int y) { return DesktopPattern(x / 4, y / 4); }

std::string Hex(::Window window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", window);
  return text;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

class HackTest : public ProgramFixture {
 protected:
  HackTest() : ProgramFixture(640, 480) {}
  void SetUp() override {
    ProgramFixture::SetUp();
    home_ = folder_ + "/home";
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
  }
  // The program with a home of its own, and no screen-saver window unless
  // the case gives one. The package test points it at the unpacked program.
  ProcessOptions HackOptions(const std::vector<std::string>& args) const {
    ProcessOptions options = Options(args);
    if (const char* unpacked = std::getenv("RUPOMO_PROGRAM_UNDER_TEST")) options.Args[0] = unpacked;
    options.SetEnv["HOME"] = home_;
    // XScreenSaver's settings as the system has them, unless a case says.
    options.UnsetEnv.insert(options.UnsetEnv.end(), {"XSCREENSAVER_WINDOW", "XDG_CONFIG_HOME", "XFILESEARCHPATH"});
    return options;
  }

  std::string home_;
};

TEST_F(HackTest, WindowIdShowsTheScaledScreenshotAndTheRenderersFramesAndTakesNoInput) {
  constexpr int kLeft = 100, kTop = 80, kWidth = 160, kHeight = 120, kFrames = 8;
  const ::Window window = client_->MapOverrideRedirect(kLeft, kTop, kWidth, kHeight, kWindowColour);
  // The whole screen's picture on a small window, as the settings preview has it.
  SetScreenshot(*client_, window, 640, 480, BlockPattern);
  WriteBytes(home_ + "/.xscreensaver", "grabDesktopImages: True\n");
  const Screenshot before = client_->Grab(kLeft, kTop, kWidth, kHeight);

  Process hack(HackOptions({"--window-id", Hex(window), "--interval", "300", "--frequency", "5"}));
  std::vector<Screenshot> frames = WatchFrames(*client_, kLeft, kTop, kWidth, kHeight, before, kFrames, 20000);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames)) << hack.Stderr();

  // Only exposures and structure: the daemon's input stays the daemon's.
  const long input = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  EXPECT_EQ(AllEventMasks(*client_, window) & input, 0);
  ASSERT_EQ(client_->Xdotool({"mousemove", std::to_string(kLeft + 80), std::to_string(kTop + 60), "click", "1"}), 0);
  ASSERT_EQ(client_->Xdotool({"mousemove", "5", "5", "key", "a"}), 0);
  EXPECT_FALSE(hack.Wait(600).has_value()) << "input ended the hack";

  hack.Signal(SIGTERM);
  EXPECT_EQ(hack.Wait(1000).value_or(-1000), -SIGTERM) << hack.Stderr();
  EXPECT_TRUE(client_->Viewable(window)) << "the window is the daemon's to unmap";

  const std::vector<Screenshot> rendered =
      RenderFrames(folder_, Picture(kWidth, kHeight, DesktopPattern), 5, kFrames * 3);
  ASSERT_EQ(rendered.size(), static_cast<std::size_t>(kFrames * 3));
  int last = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const int tick = MatchingTick(rendered, frames[i]);
    EXPECT_GT(tick, last) << "frame " << i + 1 << " is no later frame of the renderer";
    if (i == 0) {
      EXPECT_EQ(tick, 1) << "the first frame is the desktop alone";
    }
    if (tick == 0) frames[i].WritePpm(folder_ + "/../rupomo-hack-frame" + std::to_string(i + 1) + ".ppm");
    last = std::max(last, tick);
  }
  // The values on the command line are the run's own: nothing is written.
  EXPECT_FALSE(Exists(IniPath()));
  EXPECT_FALSE(Exists(home_ + "/.config"));
}

// The scale the desktop publishes through Xft.dpi (with xrdb, as desktops'
// settings daemons do) sizes the characters; --scale, as the daemon's
// "Character size" passes it, replaces it.
TEST_F(HackTest, CharactersTakeTheScaleOfXftDpiOrOfTheCommandLine) {
  constexpr int kLeft = 40, kTop = 30, kWidth = 320, kHeight = 240, kFrames = 6;
  const std::string resources = folder_ + "/resources";
  WriteBytes(resources, "Xft.dpi:\t192\n");
  ProcessOptions xrdb = Options({});
  xrdb.Args = {"/usr/bin/xrdb", "-nocpp", "-merge", resources};
  ASSERT_EQ(x11test::Run(xrdb), 0);
  WriteBytes(home_ + "/.xscreensaver", "grabDesktopImages: True\n");

  struct Case {
    std::vector<std::string> Extra;
    int Scale;
  };
  for (const Case& c : {Case{{}, 2}, Case{{"--scale", "3"}, 3}}) {
    // A new window each time, over the last one.
    const ::Window window = client_->MapOverrideRedirect(kLeft, kTop, kWidth, kHeight, kWindowColour);
    SetScreenshot(*client_, window, kWidth, kHeight, DesktopPattern);
    const Screenshot before = client_->Grab(kLeft, kTop, kWidth, kHeight);
    std::vector<std::string> args = {"--window-id", Hex(window), "--interval", "300", "--frequency", "5"};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    std::vector<Screenshot> frames;
    {
      Process hack(HackOptions(args));
      frames = WatchFrames(*client_, kLeft, kTop, kWidth, kHeight, before, kFrames, 20000);
      ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames)) << hack.Stderr();
      hack.Signal(SIGTERM);
      EXPECT_EQ(hack.Wait(1000).value_or(-1000), -SIGTERM) << hack.Stderr();
    }
    const std::vector<Screenshot> rendered =
        RenderFrames(folder_, Picture(kWidth, kHeight, DesktopPattern), 5, kFrames * 3, c.Scale);
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(kFrames * 3));
    int last = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const int tick = MatchingTick(rendered, frames[i]);
      EXPECT_GT(tick, last) << "scale " << c.Scale << ": frame " << i + 1 << " is no later frame of the renderer";
      if (tick == 0) frames[i].WritePpm(folder_ + "/../rupomo-scale" + std::to_string(c.Scale) + "-frame" + std::to_string(i + 1) + ".ppm");
      last = std::max(last, tick);
    }
  }
}

struct WindowCase {
  const char* Name;
  // "<id>" becomes the window, "<other>" another one, "<sliders>" the
  // settings a daemon's sliders pass (a slow timer, so that the first frame
  // can be caught).
  std::vector<std::string> Args;
  const char* Environment;        // XSCREENSAVER_WINDOW: "hex", "decimal", "other" or null
  bool Screenshot;
  const char* Settings;  // ~/.xscreensaver, or null
  int Signal;
  bool ExpectPicture;  // else black
  const char* ServerResources = nullptr;  // RESOURCE_MANAGER, as xrdb sets it
  const char* AppDefaults = nullptr;      // an app-defaults file that XFILESEARCHPATH finds
};

TEST_F(HackTest, FindsItsWindowAndDesktopAsTheDaemonsPassThem) {
  constexpr int kLeft = 20, kTop = 20, kWidth = 128, kHeight = 96;
  const char* grab = "grabDesktopImages:  True\n";
  const char* noKey = "mode:\t\tone\n";
  const WindowCase cases[] = {
      {"-root, hexadecimal (XScreenSaver)", {"-root", "<sliders>"}, "hex", true, grab, SIGTERM, true},
      {"-root, decimal (xsecurelock)", {"-root", "<sliders>"}, "decimal", true, grab, SIGINT, true},
      {"--root, then --window-id (the settings preview)", {"--root", "<sliders>", "--window-id", "<id>"}, "other",
       true, grab, SIGHUP, true},
      {"no screenshot (xsecurelock, older daemons)", {"--root", "<sliders>"}, "hex", false, grab, SIGTERM, false},
      {"grabDesktopImages: False", {"-root", "<sliders>"}, "hex", true, "mode:\t\tone\ngrabDesktopImages:\tFalse\n",
       SIGTERM, false},
      {"grabDesktopImages: True", {"-window-id", "<id>", "<sliders>"}, nullptr, true, grab, SIGTERM, true},
      // No word in ~/.xscreensaver: the system's app-defaults (Debian's say
      // False; with none at all it is False too), under the server's resources.
      {"no ~/.xscreensaver: the system's app-defaults", {"-root", "<sliders>"}, "hex", true, nullptr, SIGTERM, false},
      {"no key in it: the system's app-defaults", {"-root", "<sliders>"}, "hex", true, noKey, SIGTERM, false},
      {"no key: the server's resources say True", {"-root", "<sliders>"}, "hex", true, noKey, SIGTERM, true,
       "*grabDesktopImages:\tTrue\n"},
      {"the user's file goes over the server's resources", {"-root", "<sliders>"}, "hex", true,
       "grabDesktopImages: False\n", SIGTERM, false, "xscreensaver.grabDesktopImages: True\n"},
      {"no key: app-defaults on XFILESEARCHPATH say True", {"-root", "<sliders>"}, "hex", true, noKey, SIGTERM, true,
       nullptr, "*grabDesktopImages: True\n"},
  };
  const Atom resourceManager = XInternAtom(client_->Dpy(), "RESOURCE_MANAGER", False);
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ::Window window = client_->MapOverrideRedirect(kLeft, kTop, kWidth, kHeight, kWindowColour);
    const ::Window other = client_->MapOverrideRedirect(300, 300, 64, 64, kWindowColour);
    // The picture is the window's size here, as under the daemon.
    if (c.Screenshot) SetScreenshot(*client_, window, kWidth, kHeight, DesktopPattern);
    std::remove((home_ + "/.xscreensaver").c_str());
    if (c.Settings != nullptr) WriteBytes(home_ + "/.xscreensaver", c.Settings);
    XDeleteProperty(client_->Dpy(), client_->Root(), resourceManager);
    if (c.ServerResources != nullptr)
      XChangeProperty(client_->Dpy(), client_->Root(), resourceManager, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(c.ServerResources),
                      static_cast<int>(std::strlen(c.ServerResources)));
    XSync(client_->Dpy(), False);

    std::vector<std::string> args;
    for (const std::string& a : c.Args) {
      if (a == "<sliders>") {
        args.insert(args.end(), {"--interval", "400", "--frequency", "5"});
      } else {
        args.push_back(a == "<id>" ? Hex(window) : a == "<other>" ? Hex(other) : a);
      }
    }
    ProcessOptions options = HackOptions(args);
    if (c.AppDefaults != nullptr) {
      WriteBytes(folder_ + "/XScreenSaver", c.AppDefaults);
      options.SetEnv["XFILESEARCHPATH"] = folder_ + "/nothing/%N:" + folder_ + "/%N%S";
    }
    if (c.Environment != nullptr) {
      const std::string env = c.Environment;
      options.SetEnv["XSCREENSAVER_WINDOW"] = env == "hex"       ? Hex(window)
                                              : env == "decimal" ? std::to_string(window)
                                                                 : Hex(other);
    }
    const Screenshot before = client_->Grab(kLeft, kTop, kWidth, kHeight);
    Process hack(options);
    std::vector<Screenshot> frames = WatchFrames(*client_, kLeft, kTop, kWidth, kHeight, before, 1, 15000);
    ASSERT_EQ(frames.size(), 1u) << hack.Stderr();
    const Screenshot desktop =
        c.ExpectPicture ? Picture(kWidth, kHeight, DesktopPattern) : Picture(kWidth, kHeight, [](int, int) { return 0u; });
    EXPECT_TRUE(frames[0].Pixels == desktop.Pixels) << "the first frame is not the expected desktop" << hack.Stderr();
    // Then the characters come.
    frames = WatchFrames(*client_, kLeft, kTop, kWidth, kHeight, desktop, 1, 15000);
    EXPECT_EQ(frames.size(), 1u) << "no sprite over the desktop";
    EXPECT_TRUE(client_->Grab(300, 300, 64, 64).Pixels ==
                Picture(64, 64, [](int, int) { return kWindowColour; }).Pixels)
        << "drawn into the other window";

    // It has cleaned up and ends by the signal, as a daemon expects.
    hack.Signal(c.Signal);
    EXPECT_EQ(hack.Wait(1000).value_or(-1000), -c.Signal) << hack.Stderr();
    XDestroyWindow(client_->Dpy(), window);
    XDestroyWindow(client_->Dpy(), other);
    XSync(client_->Dpy(), False);
  }
  XDeleteProperty(client_->Dpy(), client_->Root(), resourceManager);
  XSync(client_->Dpy(), False);
}

TEST_F(HackTest, TheRestartSignalStartsANewCastOverTheSamePictureInTheSameProcess) {
  constexpr int kSize = 96;
  const ::Window window = client_->MapOverrideRedirect(0, 0, kSize, kSize, kWindowColour);
  SetScreenshot(*client_, window, kSize, kSize, DesktopPattern);
  WriteBytes(home_ + "/.xscreensaver", "grabDesktopImages: True\n");
  const Screenshot desktop = Picture(kSize, kSize, DesktopPattern);
  // A slow timer, so that the frame right after the restart can be caught.
  Process hack(HackOptions({"--window-id", Hex(window), "--interval", "250", "--frequency", "5"}));
  ASSERT_EQ(WatchFrames(*client_, 0, 0, kSize, kSize, client_->Grab(0, 0, kSize, kSize), 1, 15000).size(), 1u)
      << hack.Stderr();
  const auto shows = [&](bool characters) {
    return WaitUntil([&] { return (client_->Grab(0, 0, kSize, kSize).Pixels != desktop.Pixels) == characters; },
                     15000);
  };
  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart);
    ASSERT_TRUE(shows(true)) << "no characters" << hack.Stderr();
    hack.Signal(SIGUSR1);
    // The characters are gone at once: the desktop alone, then new ones.
    EXPECT_TRUE(shows(false)) << "the cast did not start afresh";
    ASSERT_TRUE(hack.Running()) << hack.Stderr();
  }
  EXPECT_TRUE(shows(true)) << "no characters after the restart";
  hack.Signal(SIGTERM);
  EXPECT_EQ(hack.Wait(1000).value_or(-1000), -SIGTERM) << hack.Stderr();
}

TEST_F(HackTest, TheDaemonDestroyingTheWindowEndsTheHack) {
  const ::Window window = client_->MapOverrideRedirect(0, 0, 64, 64, kWindowColour);
  const Screenshot before = client_->Grab(0, 0, 64, 64);
  Process hack(HackOptions({"--window-id", std::to_string(window), "--interval", "50"}));
  ASSERT_EQ(WatchFrames(*client_, 0, 0, 64, 64, before, 1, 15000).size(), 1u) << hack.Stderr();
  XDestroyWindow(client_->Dpy(), window);
  XSync(client_->Dpy(), False);
  EXPECT_EQ(hack.Wait(2000).value_or(-1000), 0) << hack.Stderr();
}

TEST_F(HackTest, CommandLinesItCannotUseEndAtOnceWithOneLine) {
  struct Case {
    std::vector<std::string> Args;
    const char* Environment;
    const char* Says;
  };
  const Case cases[] = {
      {{"-root"}, nullptr, "XSCREENSAVER_WINDOW is not set"},
      {{"--root"}, "screen", "XSCREENSAVER_WINDOW is not a window id"},
      {{"--window-id"}, nullptr, "needs a value"},
      {{"-window-id", "0x"}, nullptr, "not a window id"},
      {{"--root", "--interval", "fast"}, "0x400001", "needs a whole number"},
      {{"--window-id", "0x1fffff0"}, nullptr, "no window 0x1fffff0"},
  };
  for (const Case& c : cases) {
    ProcessOptions options = HackOptions(c.Args);
    if (c.Environment != nullptr) options.SetEnv["XSCREENSAVER_WINDOW"] = c.Environment;
    Process hack(options);
    EXPECT_EQ(hack.Wait(10000).value_or(-1000), 1) << c.Says;
    const std::string said = hack.Stderr();
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  EXPECT_TRUE(client_->Stacking().empty()) << "a window was left on the screen";
}

// Where the settings live, as a user without the right to write the
// program's folder (an installed program) and with it (a copy of one's own).
class SettingsPlaceTest : public UserProgramFixture {
 protected:
  ProcessOptions AsUser(const std::string& program, const std::vector<std::string>& args,
                        const char* configHome) const {
    ProcessOptions options = Options(args);
    options.Args[0] = program;
    folders_.SetEnvironment(options);
    options.UnsetEnv.push_back("XDG_CONFIG_HOME");
    if (configHome != nullptr) options.SetEnv["XDG_CONFIG_HOME"] = configHome;
    RunAs(user_, options);
    return options;
  }
  void RunSaver(const ProcessOptions& options) {
    Process saver(options);
    ASSERT_NE(WaitForWindow("RupomoSaver"), 0u) << saver.Stderr();
    ASSERT_EQ(client_->Xdotool({"key", "a"}), 0);
    EXPECT_EQ(saver.Wait(10000).value_or(-1000), 0) << saver.Stderr();
  }
};

TEST_F(SettingsPlaceTest, AProgramInAFolderTheUserCannotWriteUsesTheUsersOwnFile) {
  // The saver repairs (here: creates) the file under $XDG_CONFIG_HOME, making
  // its folders.
  const std::string xdg = folders_.Home + "/xdg";
  RunSaver(AsUser(program_, {"/s"}, xdg.c_str()));
  EXPECT_EQ(ReadBytes(xdg + "/rupomosaver/rupomosaver.INI"), SettingsBytes("30", "30"));
  EXPECT_FALSE(Exists(IniPath()));

  // Without $XDG_CONFIG_HOME: ~/.config. The dialog shows what the file
  // holds there, and OK stores it there again.
  const std::string config = folders_.Home + "/.config";
  MakeFolder(user_, config, true);
  MakeFolder(user_, config + "/rupomosaver", true);
  const std::string own = config + "/rupomosaver/rupomosaver.INI";
  WriteBytes(own, SettingsBytes("050", "070"));
  GiveTo(user_, own);
  Process dialog(AsUser(program_, {}, nullptr));
  const ::Window window = WaitForDrawnWindow(kDialogTitle);
  ASSERT_NE(window, 0u) << dialog.Stderr();
  int left = 0;
  int top = 0;
  Origin(window, left, top);
  Click(left + 356, top + 60);  // OK
  EXPECT_EQ(dialog.Wait(10000).value_or(-1000), 0) << dialog.Stderr();
  EXPECT_EQ(ReadBytes(own), SettingsBytes("50", "70"));
  EXPECT_FALSE(Exists(IniPath()));
}

TEST_F(SettingsPlaceTest, AProgramInAFolderTheUserCanWriteKeepsTheFileBesideIt) {
  if (!user_.Switch) {
    ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
  }
  const std::string mine = folder_ + "/mine";
  MakeFolder(user_, mine, true);
  const std::string program = mine + "/rupomosaver";
  WriteBytes(program, ReadBytes(program_));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const std::string xdg = folders_.Home + "/xdg";
  RunSaver(AsUser(program, {"/s"}, xdg.c_str()));
  EXPECT_EQ(ReadBytes(mine + "/rupomosaver.INI"), SettingsBytes("30", "30"));
  EXPECT_FALSE(Exists(xdg));
}

}  // namespace
}  // namespace rupomo::x11test
