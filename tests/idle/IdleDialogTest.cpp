// The settings dialog's third group in the real program on Xvfb: OK with the
// box ticked writes the autostart entry and starts the watcher, a new wait
// replaces both, unticked removes the entry and ends the watcher, and a
// failed write is said in a message box while the dialog stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "IdleProgram.h"
#include "ProgramFixture.h"

namespace rupomo::x11test {
namespace {

// Centres of the third group's controls and of OK in the client area.
struct Spot {
  int X, Y;
};
constexpr Spot kCheckBox{40, 211};
constexpr Spot kMinutes{172, 211};
constexpr Spot kOK{356, 60};

class IdleDialogTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    idletest::CopyWatcherBeside(folder_);
    config_ = folder_ + "/config";
    entry_ = config_ + "/autostart/rupomosaver.desktop";
  }
  void TearDown() override {
    if (const pid_t watcher = Watcher(); watcher > 0) kill(watcher, SIGKILL);
    ProgramFixture::TearDown();
  }
  ProcessOptions DialogOptions() const {
    ProcessOptions options = Options({});
    options.SetEnv["XDG_CONFIG_HOME"] = config_;
    options.UnsetEnv.insert(options.UnsetEnv.end(), {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    return options;
  }
  void Open() {
    dialog_ = std::make_unique<Process>(DialogOptions());
    window_ = WaitForDrawnWindow(kDialogTitle);
    ASSERT_NE(window_, 0u) << "no dialog; stderr: " << dialog_->Stderr();
    Origin(window_, left_, top_);
  }
  void ClickAt(Spot spot) { Click(left_ + spot.X, top_ + spot.Y); }
  void SetMinutes(const std::string& minutes) {
    ClickAt(kMinutes);
    ASSERT_EQ(client_->Xdotool({"key", "ctrl+a"}), 0);
    ASSERT_EQ(client_->Xdotool({"type", "--delay", "60", minutes}), 0);
  }
  // What the box shows, read through the PRIMARY selection.
  std::string Minutes(const std::string& expected) {
    std::string seen;
    WaitUntil([&] {
      ClickAt(kMinutes);
      client_->Xdotool({"key", "ctrl+a"});
      seen = client_->Primary();
      return seen == expected;
    }, 5000);
    return seen;
  }
  void OkAndEnd() {
    ClickAt(kOK);
    EXPECT_EQ(dialog_->Wait(10000).value_or(-1000), 0) << dialog_->Stderr();
  }
  // The watcher of this display: the holder of its lock.
  pid_t Watcher() const {
    std::string display = server_.Display();
    for (char& c : display) if (c == ':') c = '_';
    const int fd = open((folder_ + "/rupomosaver-idle-x11-" + display + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    close(fd);
    return held ? probe.l_pid : 0;
  }
  pid_t WaitForWatcher(pid_t other = 0) {
    pid_t found = 0;
    WaitUntil([&] {
      found = Watcher();
      return found > 0 && found != other;
    }, 10000);
    return found != other ? found : 0;
  }
  std::string Entry() const { return std::filesystem::exists(entry_) ? ReadBytes(entry_) : "(none)"; }
  std::string Expected(int minutes) const {
    return "[Desktop Entry]\nType=Application\nName=RupomoSaver\nName[ja]=ルポモセーバー\n"
           "Comment=Starts the screen saver after a time without input\n"
           "Comment[ja]=操作がないとスクリーンセーバーを開始します\n"
           "Exec=" + program_ + " --idle " + std::to_string(minutes) + "\n"
           "Icon=rupomosaver\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  }

  std::string config_, entry_;
  std::unique_ptr<Process> dialog_;
  ::Window window_ = 0;
  int left_ = 0, top_ = 0;
};

TEST_F(IdleDialogTest, CheckBoxWritesReplacesAndRemovesTheEntryAndStartsAndEndsTheWatcher) {
  // Ticked: the entry, and a watcher at once.
  Open();
  EXPECT_EQ(Minutes("10"), "10");
  ClickAt(kCheckBox);
  SetMinutes("2");
  OkAndEnd();
  EXPECT_EQ(Entry(), Expected(2));
  const pid_t first = WaitForWatcher();
  ASSERT_GT(first, 0);

  // Opened again it shows the wait; a new one replaces entry and watcher.
  Open();
  EXPECT_EQ(Minutes("2"), "2");
  SetMinutes("3");
  OkAndEnd();
  EXPECT_EQ(Entry(), Expected(3));
  const pid_t second = WaitForWatcher(first);
  EXPECT_GT(second, 0);
  EXPECT_TRUE(WaitUntil([&] { return !idletest::Alive(first); }, 2000)) << "the first watcher ended";

  // Unticked: no entry, no watcher.
  Open();
  ClickAt(kCheckBox);
  OkAndEnd();
  EXPECT_EQ(Entry(), "(none)");
  EXPECT_TRUE(WaitUntil([&] { return !idletest::Alive(second); }, 2000)) << "the watcher ended";
  EXPECT_EQ(Watcher(), 0);
}

TEST_F(IdleDialogTest, AnEntryThatCannotBeWrittenIsSaidAndTheDialogStays) {
  // A file where the autostart folder should be.
  std::filesystem::create_directories(config_);
  WriteBytes(config_ + "/autostart", "not a folder");
  Open();
  ClickAt(kCheckBox);
  ClickAt(kOK);
  const ::Window box = WaitForWindow(kMessageBoxTitle);
  ASSERT_NE(box, 0u) << "no message box; stderr: " << dialog_->Stderr();
  EXPECT_TRUE(dialog_->Running());
  EXPECT_TRUE(client_->Viewable(window_)) << "the dialog stays open";
  EXPECT_EQ(Watcher(), 0) << "no watcher without its entry";
  dialog_->Signal(SIGTERM);
  EXPECT_EQ(dialog_->Wait(2000).value_or(-1000), 0);
}

}  // namespace
}  // namespace rupomo::x11test
