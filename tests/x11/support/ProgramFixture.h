// The real rupomosaver program on a private Xvfb: a copy of the binary in a
// private temporary folder, which also serves as the runtime folder of its
// single-instance lock, so that tests never see each other's instances.
#pragma once

#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "Process.h"
#include "SettingsBytes.h"
#include "TempDir.h"
#include "TestClient.h"
#include "XvfbServer.h"

namespace rupomo::x11test {

using testing::ReadBytes;
using testing::SettingsBytes;
using testing::WriteBytes;

// The titles of the program's windows. The program runs in an English
// locale unless a test names another (Options): the dialog, its message
// boxes and the password notice show the English texts.
constexpr char kSaverTitle[] = "RupomoSaver";
constexpr char kDialogTitle[] = "RupomoSaver Settings";
constexpr char kMessageBoxTitle[] = "RupomoSaver";  // the application's title

class ProgramFixture : public ::testing::Test {
 protected:
  explicit ProgramFixture(int width = 640, int height = 480) : server_(width, height) {}
  void SetUp() override;
  void TearDown() override;

  // The program copied into the test's folder, with the catalogues of the
  // build tree beside it, in the C.UTF-8 locale (English texts).
  ProcessOptions Options(const std::vector<std::string>& args) const;
  std::unique_ptr<Process> Start(const std::vector<std::string>& args) const {
    return std::make_unique<Process>(Options(args));
  }
  std::string IniPath() const { return folder_ + "/rupomosaver.INI"; }

  // The top-level window with this title once it is on the screen, or 0.
  ::Window WaitForWindow(const std::string& title, int milliseconds = 15000);
  // The same for a GTK window, once it has drawn its first frame. A click
  // that comes sooner may find no control under it: GTK places its controls
  // in the frame that first draws them.
  ::Window WaitForDrawnWindow(const std::string& title, int milliseconds = 15000);
  // Where a window's client area starts on the screen.
  void Origin(::Window window, int& x, int& y);
  void Click(int x, int y);

  XvfbServer server_;
  std::unique_ptr<TestClient> client_;
  std::unique_ptr<testing::TempDir> dir_;
  std::string folder_;
  std::string program_;
};

}  // namespace rupomo::x11test
