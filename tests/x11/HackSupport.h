// What the tests of the hack mode share: running the daemon and the program
// as a user without privileges, windows with a daemon's screenshot on them,
// and the renderer's frames to compare the screen with.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Process.h"
#include "ProgramFixture.h"
#include "TestClient.h"
#include "TestUser.h"

namespace rupomo::x11test {

// The program of options runs as the user.
void RunAs(const TestUser& user, ProcessOptions& options);
// A folder made for the user: owned by them (writable) or by root with
// everyone's read and search access (not writable by the user).
void MakeFolder(const TestUser& user, const std::string& path, bool writable);
void GiveTo(const TestUser& user, const std::string& path);

// The folders of a run as the user, made under folder: a home, a runtime
// folder, and a copy of the sanitizer's suppressions the user can read.
struct UserFolders {
  std::string Home;
  std::string Runtime;
  std::string Suppressions;
  // HOME, XDG_RUNTIME_DIR and LSAN_OPTIONS naming them.
  void SetEnvironment(ProcessOptions& options) const;
};
UserFolders MakeUserFolders(const TestUser& user, const std::string& folder);

// A test of the program run as the user without privileges, with their
// folders made and the program's folder not theirs to write (root's, or
// closed to ourselves). Skipped when there is no such user, or when the
// program Needs() names is not there.
class UserProgramFixture : public ProgramFixture {
 protected:
  using ProgramFixture::ProgramFixture;
  void SetUp() override;
  void TearDown() override;
  virtual const char* Needs() const { return nullptr; }

  TestUser user_;
  UserFolders folders_;
};

// Puts a Pixmap of the picture on a window as XScreenSaver does
// (_SCREENSAVER_SCREENSHOT, PIXMAP, format 32, one item). The Pixmap lives
// as long as the client's connection.
Pixmap SetScreenshot(TestClient& client, ::Window window, int width, int height,
                     const std::function<std::uint32_t(int, int)>& pattern);

// The part of a screenshot at (left, top).
Screenshot Crop(const Screenshot& shot, int left, int top, int width, int height);
Screenshot Picture(int width, int height, const std::function<std::uint32_t(int, int)>& pattern);

// The renderer's frames for ticks 1 to ticks over a desktop picture, on a
// display of that scale.
std::vector<Screenshot> RenderFrames(const std::string& folder, const Screenshot& desktop, int frequency, int ticks,
                                     int scale = 1);
// The tick (from 1) whose frame the shot is pixel for pixel, or 0.
int MatchingTick(const std::vector<Screenshot>& frames, const Screenshot& shot);

// Frames of the rectangle as they change on the screen, until count of them
// differ from `before` or the time is up.
std::vector<Screenshot> WatchFrames(TestClient& client, int left, int top, int width, int height,
                                    const Screenshot& before, std::size_t count, int milliseconds);

// The processes running the program file.
std::vector<pid_t> ProcessesOf(const std::string& program);

// The mask of events some client selects on the window, all clients together.
long AllEventMasks(TestClient& client, ::Window window);

}  // namespace rupomo::x11test
