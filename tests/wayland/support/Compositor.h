// Wayland compositors for the tests, each started headless as the
// unprivileged test user (sway refuses root) in a runtime folder of its own,
// and the screenshots and keys the tests take and send through them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Image.h"
#include "Process.h"
#include "TempDir.h"
#include "TestUser.h"

namespace rupomo::wltest {

using x11test::Process;
using x11test::ProcessOptions;
using x11test::TestUser;

class Compositor {
 public:
  virtual ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Whether it came up: its socket answers and it shows its background.
  bool Ready() const { return ready_; }
  bool Running();
  pid_t Pid() const { return process_ ? process_->Pid() : -1; }
  // Its XDG_RUNTIME_DIR, which holds its socket; owned by the test user.
  const std::string& Runtime() const { return runtime_; }
  std::string SocketPath() const { return runtime_ + "/" + socket_; }
  // A file in the runtime folder, given to the test user.
  std::string WriteFile(const std::string& name, const std::string& bytes) const;
  void WritePicture(const std::string& name, const render::Image& picture) const;

  // A program run as the test user in this session: only WAYLAND_DISPLAY
  // names a display.
  ProcessOptions ClientOptions(const std::vector<std::string>& args) const;
  int RunClient(const std::vector<std::string>& args, int milliseconds = 10000) const;
  std::unique_ptr<Process> StartClient(const std::vector<std::string>& args) const;
  // What the client wrote to its standard output ("" when it failed).
  std::string ClientOutput(const std::vector<std::string>& args) const;

  // The D-Bus session bus of its desktop session, "" when it has none.
  std::string BusAddress() const;
  // A copy of the program in the runtime folder, for the test user to run
  // (a desktop grants by the program's file); its path.
  std::string InstallProgram(const std::string& file, const std::string& name) const;
  // The first output's picture through the desktop's own interface, by the
  // same capture the saver uses (the tests' desktop helper); empty when the
  // desktop gave none.
  render::Image DesktopShot() const;

  // Ends the compositor and everything it started now, as a crash would.
  void Kill();
  // Sends the signal to the compositor alone.
  void Signal(int signal) const;

 protected:
  Compositor();
  // Starts args as the test user in a session of its own and waits until
  // the socket named socket answers.
  void Start(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env,
             const std::string& socket);
  static std::vector<std::string> WithProgram(const std::string& program, const std::vector<std::string>& args);
  // The compositor's command in a D-Bus session of its own (BusAddress()),
  // with PipeWire and WirePlumber beside it when asked, and another program
  // (the tests' stand-in for a desktop; $XDG_RUNTIME_DIR in its arguments
  // is the runtime folder) when given.
  std::vector<std::string> InDesktopSession(const std::vector<std::string>& args, bool pipewire,
                                            const std::vector<std::string>& alongside = {}) const;

  // Waits until its screenshots show what the predicate expects.
  bool WaitForPicture(const std::function<bool()>& shows);

  std::optional<TestUser> user_;
  std::unique_ptr<testing::TempDir> dir_;
  std::string runtime_;
  bool ready_ = false;

 private:
  std::unique_ptr<Process> process_;
  std::string socket_;
};

// One output of a headless sway: its mode in pixels, its scale, where it
// sits in the layout (logical pixels), and what its background shows: a
// picture of the mode's size (shown pixel for pixel) or a solid colour.
struct SwayOutput {
  int Width = 640;
  int Height = 360;
  int Scale = 1;
  int Left = 0;
  int Top = 0;
  render::Image Picture;  // empty: the colour
  std::uint32_t Colour = 0x336699;
};

// Headless sway 1.7 (wlroots' headless backend, pixman renderer) with its
// outputs named HEADLESS-1, HEADLESS-2... in the order given. Ready once its
// IPC answers and every output shows its background.
class SwayServer : public Compositor {
 public:
  explicit SwayServer(const std::vector<SwayOutput>& outputs);
  static std::string OutputName(std::size_t index) { return "HEADLESS-" + std::to_string(index + 1); }

  int Swaymsg(const std::vector<std::string>& args) const;
  // The name of the output that has the focus (it follows the pointer).
  std::string FocusedOutput() const;
  // How often text occurs in the answer to an IPC query (e.g. "get_tree").
  std::size_t Count(const std::string& query, const std::string& text) const;
  // wtype's arguments, e.g. {"-k", "space"}.
  int Type(const std::vector<std::string>& args) const { return RunClient(WithProgram("/usr/bin/wtype", args)); }
  // A virtual keyboard that stays on the seat: without one, a headless seat
  // has no keyboard until the first wtype, and a client that starts before
  // it may lose that first key. Returns once sway lists it.
  bool HoldKeyboard();
  // The output's pixels through grim (screencopy), with the pointer drawn
  // in or without; empty on failure.
  render::Image Screenshot(const std::string& output, bool pointer = false) const;
  render::Image Screenshot(std::size_t index, bool pointer = false) const {
    return Screenshot(OutputName(index), pointer);
  }
  // The output's background exactly as configured.
  render::Image Background(std::size_t index) const;

 private:
  std::vector<SwayOutput> outputs_;
  std::string ipc_;
  std::unique_ptr<Process> keyboard_;
};

// Headless Weston 10 (pixman): no layer-shell, no screen copy for clients,
// no seat. Screenshots through its own screenshooter, which --debug opens.
class WestonServer : public Compositor {
 public:
  // With alongside, in a D-Bus session of its own where that program runs.
  WestonServer(int width, int height, std::uint32_t background = 0x336699,
               const std::vector<std::string>& alongside = {});
  render::Image Screenshot() const;
};

// Headless Mutter 43 on one virtual monitor, in a D-Bus session of its own:
// no layer-shell, no screen copy for clients.
class MutterServer : public Compositor {
 public:
  // With screenCast, PipeWire and WirePlumber run in the session, and it is
  // ready once its screen cast gives a frame.
  MutterServer(int width, int height, bool screenCast = false);
};

// Headless KWin 5.27 (--virtual, OpenGL on llvmpipe, which has the
// screenshot effect) in a D-Bus session of its own. Its screenshots
// (ScreenShot2) go only to programs granted through a desktop entry in the
// test user's applications folder, written before it starts (as a package
// installs it): the tests' helper is granted; ready once it gets one. The
// saver's copy is installed as the package installs it (libexec/, with a
// link in bin/ that the entry names), and granted when asked.
class KWinServer : public Compositor {
 public:
  KWinServer(int width, int height, const std::string& saver, bool grantSaver);
  std::string Saver() const { return runtime_ + "/bin/rupomosaver"; }

 private:
  // A desktop entry named name whose Exec= is program, granting ScreenShot2.
  void Grant(const std::string& program, const std::string& name) const;
};

}  // namespace rupomo::wltest
